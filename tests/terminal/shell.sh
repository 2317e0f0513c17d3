#!/usr/bin/env bash
# The sysop's shell in a real terminal (tmux) while transfix waits for a
# record that another node holds. F5 opens the command processor under the
# "(Veldara Shell)" banner, with the terminal in its normal modes and the
# shell's process group in the foreground; Ctrl-C there ends the shell's
# command and not the program; a shell that stops itself is continued; what
# is typed runs there (`cd /; pwd`); after `exit 3`, and again after a shell
# killed by SIGKILL, the door's screen and cursor are back exactly as they
# were, the terminal is raw again and the working directory is unchanged.
# Once the lock goes the copy completes with status 0 and the files of a run
# that never opened a shell. On a board without AllowDosShell, F5 changes
# nothing.
# Usage: bash shell.sh <dir-of-binaries> [CASE]
# Cases: exit killed none
set -euo pipefail
only=${2:-}
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
source "$(dirname "$0")/tmux_harness.bash"
harness_start shell "the shell was not checked" "$@"
pane() { t capture-pane -p -t "$1" | sed 's/ *$//'; }
row() { pane "$1" | sed -n "$2p"; }
cursor() { t display -p -t "$1" '#{cursor_x},#{cursor_y}'; }
busy="There are a total of 200 users.  Processing each record (119)   A file is busy."
banner="                               (Veldara Shell)"

# The screen and cursor once they have stood still for 1.5 s (the wait
# before the busy report is about a second), looked at every half second.
settled() {  # settled SESSION
  local last="" now same=0
  for _ in $(seq 1 60); do
    now="$(pane "$1"; cursor "$1")"
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ $same = 3 ] && { printf '%s\n' "$now"; return 0; }
    else
      same=0
    fi
    last="$now"
    sleep 0.5
  done
  printf '%s\n' "$now"
}

# The only child of a process.
child_of() {
  local pid=""
  for _ in $(seq 1 50); do
    pid="$(ps -o pid= --ppid "$1" | tr -d ' ' | head -1)"
    [ -n "$pid" ] && { echo "$pid"; return 0; }
    sleep 0.1
  done
  return 1
}

start() {  # start SESSION BOARD: transfix in a shell of the pane; prints its pid
  t new-session -d -s "$1" -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
  sleep 0.3
  t send-keys -t "$1" "cd '$work/$2'; COMSPEC=/bin/sh PS1='shell\$ ' '$bin/transfix' 3 7 /O; echo \"rc=\$?\" >'$work/rc-$2'" Enter
  if ! harness_wait_row "$1" 5 "$busy"; then
    echo "shell.sh: the copy is not waiting for record 120:" >&2
    pane "$1" | head -8 >&2
    exit 1
  fi
  child_of "$(t display -p -t "$1" '#{pane_pid}')"
}

finish() {  # finish BOARD: the lock goes, the run completes with status 0
  touch "$work/release-$1"
  for _ in $(seq 1 150); do
    [ -s "$work/rc-$1" ] && break
    sleep 0.1
  done
  if [ "$(cat "$work/rc-$1" 2>/dev/null)" != "rc=0" ]; then
    echo "shell.sh: the run on $1 did not complete: '$(cat "$work/rc-$1" 2>/dev/null)'"
    status=1
    return
  fi
  for f in USERS USERS.INF; do
    cmp -s "$work/twin/$f" "$work/$1/$f" || { echo "shell.sh: $1/$f differs from a run without a shell"; status=1; }
  done
}

raw() { stty -F "$1" -a | tr ' ;' '\n\n' | grep -qx -- '-icanon'; }

harness_twin --users 200 --retry-seconds 60

status=0

# --- the shell allowed ------------------------------------------------------
# start_allowed NAME: on the board $work/NAME, in the session NAME, the copy
# waits at record 120 with the door's screen settled.
start_allowed() {
  job=$1
  "$bin/mkboard" "$work/$job" --users 200 --retry-seconds 60 >/dev/null
  harness_hold "$job" 120
  door="$(start "$job" "$job")"
  tty="$(t display -p -t "$job" '#{pane_tty}')"
  before="$(settled "$job")"
  raw "$tty" || { echo "shell.sh: the program has not taken the terminal"; exit 1; }
}

# Opens a shell with F5; prints the shell's pid once its prompt is there.
open_shell() {
  t send-keys -t "$job" F5
  if ! harness_wait_row "$job" 1 "$banner"; then
    echo "shell.sh: F5 did not open the shell:" >&2
    pane "$job" | head -4 >&2
    exit 1
  fi
  harness_wait_row "$job" 2 'shell$' || { echo "shell.sh: no shell prompt under the banner" >&2; pane "$job" | head -4 >&2; exit 1; }
  child_of "$door"
}

# The door's screen, cursor and terminal are back; it still runs in its folder.
door_is_back() {  # door_is_back HOW
  if ! harness_wait_row "$job" 5 "$busy"; then
    echo "shell.sh: after $1 the door's screen is not back:"
    pane "$job" | head -8
    status=1
    return
  fi
  local after
  after="$(settled "$job")"
  if [ "$after" != "$before" ]; then
    echo "shell.sh: after $1 the screen (or cursor) differs from before the shell:"
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | head -10
    status=1
  fi
  raw "$tty" || { echo "shell.sh: after $1 the terminal is not raw again"; status=1; }
  [ "$(readlink "/proc/$door/cwd")" = "$work/$job" ] || { echo "shell.sh: after $1 the door is in $(readlink "/proc/$door/cwd")"; status=1; }
  kill -0 "$door" 2>/dev/null || { echo "shell.sh: the program ended after $1"; exit 1; }
}

if want exit; then
  start_allowed board
  sh_pid="$(open_shell)"
  modes="$(stty -F "$tty" -a | tr ' ;' '\n\n')"
  if ! grep -qx icanon <<<"$modes" || ! grep -qx echo <<<"$modes"; then
    echo "shell.sh: in the shell the terminal is not in its normal modes"
    status=1
  fi
  # The shell's process group owns the terminal, not the program's.
  read -r sh_pgid sh_tpgid < <(ps -o pgid=,tpgid= -p "$sh_pid")
  door_pgid="$(ps -o pgid= -p "$door" | tr -d ' ')"
  if [ "$sh_tpgid" != "$sh_pgid" ] || [ "$sh_pgid" = "$door_pgid" ]; then
    echo "shell.sh: the shell (group $sh_pgid) is not the terminal's foreground group ($sh_tpgid; program $door_pgid)"
    status=1
  fi

  # Ctrl-C ends the shell's command, not the program.
  t send-keys -t "$job" "sleep 30" Enter
  child_of "$sh_pid" >/dev/null || { echo "shell.sh: the shell did not start the command"; status=1; }
  t send-keys -t "$job" C-c
  t send-keys -t "$job" "echo after-ctrl-c >'$work/ctrl-c'" Enter
  for _ in $(seq 1 50); do [ -s "$work/ctrl-c" ] && break; sleep 0.1; done
  [ "$(cat "$work/ctrl-c" 2>/dev/null)" = after-ctrl-c ] || { echo "shell.sh: the shell did not go on after Ctrl-C"; status=1; }
  kill -0 "$door" 2>/dev/null || { echo "shell.sh: Ctrl-C in the shell ended the program"; exit 1; }

  # A shell that stops itself is continued.
  t send-keys -t "$job" 'kill -STOP $$' Enter
  sleep 0.5
  t send-keys -t "$job" "echo continued >'$work/continued'" Enter
  for _ in $(seq 1 50); do [ -s "$work/continued" ] && break; sleep 0.1; done
  [ "$(cat "$work/continued" 2>/dev/null)" = continued ] || { echo "shell.sh: the stopped shell was not continued"; status=1; }

  t send-keys -t "$job" "cd /; pwd >'$work/shell-pwd'; exit 3" Enter
  door_is_back "exit 3"
  [ "$(cat "$work/shell-pwd" 2>/dev/null)" = / ] || { echo "shell.sh: the commands did not run in the shell"; status=1; }
  finish "$job"
  harness_stop "$node"
  node=""
fi

if want killed; then
  start_allowed killed
  # A shell that is killed gives the terminal back as well.
  open_shell >/dev/null
  t send-keys -t "$job" 'kill -KILL $$' Enter
  door_is_back "a killed shell"
  finish "$job"
  harness_stop "$node"
  node=""
fi

# --- no shell on this board --------------------------------------------------
if want none; then
  "$bin/mkboard" "$work/noshell" --users 200 --retry-seconds 60 --no-dos-shell >/dev/null
  harness_hold noshell 120
  door="$(start plain noshell)"
  before="$(settled plain)"
  t send-keys -t plain F5
  sleep 0.3
  after="$(settled plain)"
  [ "$after" = "$before" ] || { echo "shell.sh: without AllowDosShell F5 changed the screen"; status=1; }
  [ -z "$(ps -o pid= --ppid "$door" | tr -d ' ')" ] || { echo "shell.sh: without AllowDosShell F5 started a program"; status=1; }
  finish noshell
fi

[ $status = 0 ] && echo "shell.sh: ok"
exit $status
