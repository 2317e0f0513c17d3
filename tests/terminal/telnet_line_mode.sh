#!/usr/bin/env bash
# A board that hands the caller's telnet connection to the door without any
# negotiation: the door offers the character mode itself, so the Debian
# telnet client (in tmux), which starts in line mode, takes it and does not
# echo the terminal's answers to the door's character-set probe; the
# caller's screen is clean and the job runs to its end.
# Usage: bash telnet_line_mode.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start telnet_line_mode "the door's telnet offer was not tried" "$@" -- telnet

status=0
fail() { echo "telnet_line_mode.sh: $*"; status=1; }

t new-session -d -s sysop -x 80 -y 25 \
  "'$bin/doorserve' --port 0 --once --no-negotiation --work '$work/door' --log '$work/log' \
     --board-args '--users 20 --graphics unknown'; touch '$work/done'; sleep 60"
port="$(harness_listen "$work/log")"
[ -n "$port" ] || { echo "telnet_line_mode.sh: doorserve did not listen"; cat "$work/log" 2>/dev/null; exit 1; }
t new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"

harness_wait_for caller "Connection closed by foreign host" || fail "the call did not end"
for _ in $(seq 1 100); do [ -e "$work/done" ] && break; sleep 0.1; done
grep -q "the door ended with status 0" "$work/log" || { fail "the door did not end with 0"; cat "$work/log"; }

screen="$(t capture-pane -p -t caller)"
for text in "Copying conference 3 user data to conference 7" "Returning to Board..."; do
  grep -qF -- "$text" <<<"$screen" || fail "the caller did not get '$text'"
done
# A line-mode client's terminal echoes what it answers: the cursor reports
# (ESC [ row ; column R) shown as ^[[4;1R and the probe's character.
if grep -qF '^[' <<<"$screen"; then fail "the caller's screen shows echoed control sequences"; fi
if grep -qE '[0-9]+;[0-9]+R' <<<"$screen"; then fail "the caller's screen shows a cursor report"; fi
[ $status = 0 ] || echo "$screen"

[ $status = 0 ] && echo "telnet_line_mode.sh: ok"
exit $status
