#!/usr/bin/env bash
# A remote session as a sysop would have it, in two real terminals (tmux):
# doorserve in the sysop's terminal, the Debian telnet client in the
# caller's. The copy waits at a record that another node holds; meanwhile
# the caller gets the door's text in character mode, the sysop's status
# line shows the caller, and the sysop's F2 ends the call: prompt 59
# reaches the caller, the connection is closed and the door ends with 98.
# Usage: bash doorserve.sh <dir-of-binaries>
set -euo pipefail
bin="$(cd "${1:?usage: doorserve.sh <dir-of-binaries>}" && pwd)"
for tool in tmux telnet; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "doorserve.sh: SKIPPED - $tool is not installed; the telnet door was not tried"
    exit 0
  fi
done
work="$(mktemp -d)"
socket="doorcheck-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
t() { tmux -L "$socket" "$@"; }

# wait_for SESSION TEXT: the pane shows TEXT within ten seconds.
wait_for() {
  for _ in $(seq 1 100); do
    t capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

status=0
fail() { echo "doorserve.sh: $*"; status=1; }

# The sysop's terminal: 80 x 25, the door's screen with its status lines.
t new-session -d -s sysop -x 80 -y 25 \
  "'$bin/doorserve' --port 0 --once --keep --work '$work/boards' --log '$work/log' \
     --board-args '--users 20 --retry-seconds 255' --hold 5 --hold-seconds 0; echo \$? >'$work/status'; sleep 60"
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/log" 2>/dev/null || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "doorserve.sh: doorserve did not listen"; cat "$work/log" 2>/dev/null; exit 1; }

# The caller's terminal.
t new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"

# The copy reaches the held record and waits; the caller is told.
if ! wait_for caller "Copying conference 3 user data to conference 7"; then
  fail "the door's text did not reach the caller"
  t capture-pane -p -t caller
fi
wait_for caller "A file is busy" || fail "the caller was not told of the wait"
# No telnet command the client answered with shows as text.
if t capture-pane -p -t caller | grep -q $'\xff'; then fail "telnet bytes reached the caller's screen"; fi

# The sysop's status line: the caller's speed and name.
wait_for sysop "(38400E) Sam Sysop" || fail "the status line does not show the caller"
if ! t capture-pane -p -t sysop | sed -n 24p | grep -qF "(38400E) Sam Sysop"; then
  fail "the caller is not on the status line's top row"
  t capture-pane -p -t sysop
fi

# F2: the sysop ends the call.
t send-keys -t sysop F2
wait_for caller "The sysop has ended your call" || fail "prompt 59 did not reach the caller"
wait_for caller "Connection closed by foreign host" || fail "the connection was not closed"
for _ in $(seq 1 100); do
  [ -s "$work/status" ] && break
  sleep 0.1
done
grep -q "the door ended with status 98" "$work/log" || { fail "the door did not end with 98"; cat "$work/log"; }

[ $status = 0 ] && echo "doorserve.sh: ok"
exit $status
