#!/usr/bin/env bash
# The busy notice of a lock wait goes when the record comes free, also after
# the sysop has chatted with the caller meanwhile (F10) or opened a shell
# (F5): the screen saved around them is drawn again at both ends, and then
# only the notice and its report go; what stood above them and what came
# after them (the welcome back from the shell) stays, on the caller's telnet
# screen and on the sysop's, each a real terminal (tmux).
# Usage: bash lock_wait_chat.sh <dir-of-binaries> [CASE]
# Cases: chat shell
set -euo pipefail
only=${2:-}
source "$(dirname "$0")/tmux_harness.bash"
harness_start lock_wait_chat "the erase after a chat or a shell was not tried" "$@" -- telnet

status=0
fail() { echo "lock_wait_chat.sh: $*"; status=1; }

# One call per way of leaving the notice on the screen: the chat (F10,
# words both ways, ESC) and the shell (F5, a command, exit).
for way in chat shell; do
  [ -z "$only" ] || [ "$only" = $way ] || continue
  t new-session -d -s sysop-$way -x 80 -y 25 \
    "env COMSPEC=/bin/sh PS1='shell\$ ' '$bin/doorserve' --port 0 --once --work '$work/door-$way' --log '$work/log-$way' \
       --board-args '--users 20 --retry-seconds 255' --hold 5 --hold-seconds 8; touch '$work/done-$way'; sleep 60"
  port="$(harness_listen "$work/log-$way")"
  [ -n "$port" ] || { echo "lock_wait_chat.sh: doorserve did not listen"; cat "$work/log-$way" 2>/dev/null; exit 1; }
  t new-session -d -s caller-$way -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"

  # The copy waits at record 5 and has reported the lock.
  if ! harness_wait_for caller-$way "(Lock violation)"; then
    echo "lock_wait_chat.sh: the copy did not wait"; t capture-pane -p -t caller-$way; exit 1
  fi
  if [ $way = chat ]; then
    t send-keys -t sysop-$way F10
    harness_wait_for caller-$way "chat with you" || fail "the chat did not reach the caller"
    t send-keys -t sysop-$way "hello caller" Enter
    t send-keys -t caller-$way "hi sysop"
    harness_wait_for sysop-$way "hi sysop" || fail "the caller's words did not reach the sysop"
    t send-keys -t sysop-$way Escape
  else
    t send-keys -t sysop-$way F5
    harness_wait_for sysop-$way 'shell$' || fail "F5 gave the sysop no shell"
    t send-keys -t sysop-$way 'echo in-the-shell; exit' Enter
  fi

  harness_wait_for caller-$way "Returning to Board..." || fail "the door did not end at the caller's ($way)"
  for _ in $(seq 1 100); do [ -e "$work/done-$way" ] && break; sleep 0.1; done
  grep -q "the door ended with status 0" "$work/log-$way" || { fail "the door did not end with 0 ($way)"; cat "$work/log-$way"; }

  for pane in caller sysop; do
    screen="$(t capture-pane -p -t $pane-$way)"
    for text in "Copying conference 3 user data to conference 7" "There are a total of 20 users." \
                "Backing up USERS to USERS.0" "Returning to Board..."; do
      grep -qF -- "$text" <<<"$screen" || fail "after the $way the $pane's screen lost '$text'"
    done
    for text in "A file is busy" "(Lock violation)"; do
      if grep -qF -- "$text" <<<"$screen"; then fail "after the $way the $pane's screen still shows '$text'"; fi
    done
    # What came after the notice stays: the welcome back from the shell.
    if [ $way = shell ] && ! grep -qF "Welcome back from DOS" <<<"$screen"; then
      fail "after the shell the $pane's screen lost the welcome back"
    fi
    [ $status = 0 ] || { echo "--- $pane after the $way:"; echo "$screen"; }
  done
done

[ $status = 0 ] && echo "lock_wait_chat.sh: ok"
exit $status
