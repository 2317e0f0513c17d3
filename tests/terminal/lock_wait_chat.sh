#!/usr/bin/env bash
# The busy notice of a lock wait goes when the record comes free, also after
# the sysop has chatted with the caller meanwhile (F10): the screen saved
# around the chat is drawn again at both ends, and then only the notice and
# its report go; what stood above them stays, on the caller's telnet screen
# and on the sysop's, each a real terminal (tmux).
# Usage: bash lock_wait_chat.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start lock_wait_chat "the erase after a chat was not tried" "$@" -- telnet

status=0
fail() { echo "lock_wait_chat.sh: $*"; status=1; }

t new-session -d -s sysop -x 80 -y 25 \
  "'$bin/doorserve' --port 0 --once --work '$work/door' --log '$work/log' \
     --board-args '--users 20 --retry-seconds 255' --hold 5 --hold-seconds 8; touch '$work/done'; sleep 60"
port="$(harness_listen "$work/log")"
[ -n "$port" ] || { echo "lock_wait_chat.sh: doorserve did not listen"; cat "$work/log" 2>/dev/null; exit 1; }
t new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"

# The copy waits at record 5 and has reported the lock; the sysop chats.
harness_wait_for caller "(Lock violation)" || { echo "lock_wait_chat.sh: the copy did not wait"; t capture-pane -p -t caller; exit 1; }
t send-keys -t sysop F10
harness_wait_for caller "chat with you" || fail "the chat did not reach the caller"
t send-keys -t sysop "hello caller" Enter
t send-keys -t caller "hi sysop"
harness_wait_for sysop "hi sysop" || fail "the caller's words did not reach the sysop"
t send-keys -t sysop Escape

harness_wait_for caller "Returning to Board..." || fail "the door did not end at the caller's"
for _ in $(seq 1 100); do [ -e "$work/done" ] && break; sleep 0.1; done
grep -q "the door ended with status 0" "$work/log" || { fail "the door did not end with 0"; cat "$work/log"; }

for pane in caller sysop; do
  screen="$(t capture-pane -p -t $pane)"
  for text in "Copying conference 3 user data to conference 7" "There are a total of 20 users." \
              "Backing up USERS to USERS.0" "Returning to Board..."; do
    grep -qF -- "$text" <<<"$screen" || fail "the $pane's screen lost '$text'"
  done
  for text in "A file is busy" "(Lock violation)"; do
    if grep -qF -- "$text" <<<"$screen"; then fail "the $pane's screen still shows '$text'"; fi
  done
  [ $status = 0 ] || { echo "--- $pane:"; echo "$screen"; }
done

[ $status = 0 ] && echo "lock_wait_chat.sh: ok"
exit $status
