#!/usr/bin/env bash
# The local keyboard in a real terminal (tmux): keys typed into the pane
# arrive as BIOS key codes (function keys, cursor keys, Alt with a letter,
# Ctrl-C as a key, UTF-8 to CP437), and the terminal's modes are the same
# after the program as before - after a normal end, after abort(), and
# while it is stopped by SIGTSTP.
# Usage: bash keyboard.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start keyboard "the keyboard was not checked" "$@"

wait_for() {  # wait_for FILE
  for _ in $(seq 1 100); do
    [ -f "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

status=0

# Typed keys.
t new-session -d -s keys -x 80 -y 30 \
  "stty -g >'$work/before'; '$bin/screencheck' --keys 9; echo \$? >'$work/keys.status'; stty -g >'$work/after'; touch '$work/keys.done'; sleep 60"
shown=""
for _ in $(seq 1 100); do
  shown="$(t capture-pane -p -t keys | sed -n 20p)"
  [ "${shown#Keys:}" != "$shown" ] && break
  sleep 0.1
done
t send-keys -t keys F1 Up M-x C-c
t send-keys -t keys -l 'é'
t send-keys -t keys Enter BSpace C-Right F10
if ! wait_for "$work/keys.done"; then
  echo "keyboard.sh: the keys did not arrive"
  t capture-pane -p -t keys | sed -n 20p
  exit 1
fi
shown="$(t capture-pane -p -t keys | sed -n 20p | sed 's/ *$//')"
want="Keys: 1059 1072 1045 3 130 13 8 1116 1068"
if [ "$shown" != "$want" ]; then
  echo "keyboard.sh: keys shown as '$shown', wanted '$want'"
  status=1
fi
[ "$(cat "$work/keys.status")" = 0 ] || { echo "keyboard.sh: screencheck --keys failed"; status=1; }
if ! cmp -s "$work/before" "$work/after"; then
  echo "keyboard.sh: terminal modes differ after the program"
  status=1
fi

# abort(): the fatal signal gives the terminal back first.
t new-session -d -s abort -x 80 -y 30 \
  "stty -g >'$work/before2'; '$bin/screencheck' --abort; echo \$? >'$work/abort.status'; stty -g >'$work/after2'; touch '$work/abort.done'; sleep 60"
if ! wait_for "$work/abort.done"; then
  echo "keyboard.sh: screencheck --abort did not end"
  exit 1
fi
[ "$(cat "$work/abort.status")" = 134 ] || { echo "keyboard.sh: --abort ended with $(cat "$work/abort.status"), not by SIGABRT"; status=1; }
if ! cmp -s "$work/before2" "$work/after2"; then
  echo "keyboard.sh: terminal modes not restored after abort()"
  status=1
fi
# SIGTSTP gives the terminal back (the shell's modes while stopped), SIGCONT
# takes it again (raw, screen redrawn); the keys still come afterwards.
t new-session -d -s stop -x 80 -y 30 "env PS1='$ ' sh -i"
sleep 0.3
t send-keys -t stop "stty -g >'$work/before3'; sh -c 'echo \$\$ >$work/pid; exec $bin/screencheck --keys 1'; touch '$work/stop.done'" Enter
tty="$(t display -p -t stop '#{pane_tty}')"
for _ in $(seq 1 100); do
  [ -s "$work/pid" ] && [ "$(t capture-pane -p -t stop | sed -n 20p | cut -c1-5)" = "Keys:" ] && break
  sleep 0.1
done
kill -TSTP "$(cat "$work/pid")"
sleep 0.5
if [ "$(stty -F "$tty" -g)" != "$(cat "$work/before3")" ]; then
  echo "keyboard.sh: terminal modes not given back on SIGTSTP"
  status=1
fi
t send-keys -t stop "printf '\\033[H\\033[2J'" Enter  # the shell clears the screen meanwhile
sleep 0.3
if [ -n "$(t capture-pane -p -t stop | sed -n 20p | sed 's/ *$//')" ]; then
  echo "keyboard.sh: the shell's clear did not happen"
  status=1
fi
t send-keys -t stop "fg" Enter
sleep 0.5
if [ "$(stty -F "$tty" -g)" = "$(cat "$work/before3")" ]; then
  echo "keyboard.sh: terminal not taken again after SIGCONT"
  status=1
fi
if [ "$(t capture-pane -p -t stop | sed -n 20p | sed 's/ *$//')" != "Keys:" ]; then
  echo "keyboard.sh: screen not redrawn after SIGCONT"
  status=1
fi
t send-keys -t stop "q"
if ! wait_for "$work/stop.done"; then
  echo "keyboard.sh: no key after SIGCONT"
  exit 1
fi
sleep 0.2
if [ "$(t capture-pane -p -t stop | sed -n 20p | sed 's/ *$//')" != "Keys: 113" ]; then
  echo "keyboard.sh: after SIGCONT the key shows as '$(t capture-pane -p -t stop | sed -n 20p)'"
  status=1
fi
[ "$(stty -F "$tty" -g)" = "$(cat "$work/before3")" ] || { echo "keyboard.sh: modes differ at the end"; status=1; }

[ $status = 0 ] && echo "keyboard.sh: ok"
exit $status
