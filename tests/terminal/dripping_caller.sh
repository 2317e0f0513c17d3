#!/usr/bin/env bash
# A caller who sends ESC "[" and then one digit every half second cannot
# lock the sysop out. doorserve runs in the sysop's terminal (tmux), the
# caller is a plain TCP connection from this script, and the door waits at
# a record another node holds. In a chat (the sysop's F10) and in a pause
# (the caller's Ctrl-S) the sysop's F2 ends the call within a few seconds
# while the drip goes on for twenty: the caller gets prompt 59 and the door
# ends with 98.
# Usage: bash dripping_caller.sh <dir-of-binaries> [CASE]
# Cases: chat pause
set -euo pipefail
only=${2:-}
source "$(dirname "$0")/tmux_harness.bash"
harness_start dripping_caller "the sysop's keys against a dripping caller were not checked" "$@"

reader=""
dripper=""
cleanup() {
  touch "$work/stop-drip" 2>/dev/null || true
  [ -n "$dripper" ] && wait "$dripper" 2>/dev/null || true
  harness_stop "$reader"
  harness_cleanup
}
trap cleanup EXIT

status=0
fail() { echo "dripping_caller.sh: $*"; status=1; }

# drip: ESC "[" on descriptor 7, then a digit every half second, for twenty
# seconds or until $work/stop-drip appears.
drip() {
  printf '\033[' >&7
  for _ in $(seq 1 40); do
    [ -e "$work/stop-drip" ] && return 0
    printf '1' >&7 || return 0
    sleep 0.5
  done
}

now() { date +%s%N; }

# one_case NAME: NAME is "chat" or "pause".
one_case() {
  local name=$1 log="$work/log-$1"
  rm -f "$work/stop-drip"
  t new-session -d -s "$name" -x 80 -y 25 \
    "'$bin/doorserve' --port 0 --once --work '$work/$name' --log '$log' \
       --board-args '--users 20 --retry-seconds 255' --hold 5 --hold-seconds 0; sleep 60"
  local port
  port="$(harness_listen "$log")"
  [ -n "$port" ] || { fail "$name: doorserve did not listen"; cat "$log" 2>/dev/null; return; }
  exec 7<>"/dev/tcp/127.0.0.1/$port"
  cat <&7 >"$work/caller-$name" &
  reader=$!
  if ! harness_wait_for "$name" "A file is busy"; then
    fail "$name: the copy is not waiting for the held record"
    t capture-pane -p -t "$name" | head -8
    return
  fi
  if [ "$name" = chat ]; then
    t send-keys -t "$name" F10
    harness_wait_for "$name" "has started a chat with you" || { fail "chat: F10 did not start the chat"; return; }
  else
    printf '\023' >&7
    sleep 0.5
  fi
  drip &
  dripper=$!
  # Into the drip: the door is reading the caller's sequence.
  sleep 1
  local pressed ended=""
  pressed=$(now)
  t send-keys -t "$name" F2
  for _ in $(seq 1 300); do
    if grep -q "the door ended with status" "$log"; then ended=$(now); break; fi
    sleep 0.1
  done
  touch "$work/stop-drip"
  wait "$dripper" 2>/dev/null || true
  dripper=""
  exec 7>&-
  sleep 0.2
  harness_stop "$reader"
  wait "$reader" 2>/dev/null || true
  reader=""
  if [ -z "$ended" ]; then
    fail "$name: the door did not end after F2"
    return
  fi
  local ms=$(( (ended - pressed) / 1000000 ))
  # The fault let F2 wait for the whole drip (about 19 seconds more).
  [ "$ms" -lt 5000 ] || fail "$name: F2 was answered after $ms ms"
  grep -q "the door ended with status 98" "$log" || { fail "$name: the door did not end with 98"; cat "$log"; }
  grep -qF "The sysop has ended your call" "$work/caller-$name" || fail "$name: prompt 59 did not reach the caller"
}

[ "$only" = pause ] || one_case chat
[ "$only" = chat ] || one_case pause

[ $status = 0 ] && echo "dripping_caller.sh: ok"
exit $status
