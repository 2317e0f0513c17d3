#!/usr/bin/env bash
# A board that hands the caller's telnet connection to the door without any
# negotiation: the door offers the character mode itself, so the Debian
# telnet client (in tmux), which starts in line mode, takes it and does not
# echo the terminal's answers to the door's character-set probe; the
# caller's screen is clean and the job runs to its end. A client that goes
# back to line mode afterwards is left in it.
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

# A client that takes the offer and then goes back to line mode (telnet's
# own "mode line", which refuses the echo and the suppressed go-ahead) is
# left in it: the door makes no offer again, and the job ends well. The
# client shows its option traffic (toggle options, from its start-up file).
mkdir "$work/home"
printf 'DEFAULT toggle options\n' >"$work/home/.telnetrc"
t new-session -d -s sysop2 -x 80 -y 25 \
  "'$bin/doorserve' --port 0 --once --no-negotiation --work '$work/door2' --log '$work/log2' \
     --board-args '--users 20 --graphics unknown --retry-seconds 255' --hold 5 --hold-seconds 5; \
   touch '$work/done2'; sleep 60"
port="$(harness_listen "$work/log2")"
[ -n "$port" ] || { echo "telnet_line_mode.sh: the second doorserve did not listen"; cat "$work/log2" 2>/dev/null; exit 1; }
t new-session -d -s caller2 -x 80 -y 60 "HOME='$work/home' telnet 127.0.0.1 $port; sleep 60"
harness_wait_for caller2 "SENT DO SUPPRESS GO AHEAD" || fail "the client did not take the door's offer"
harness_wait_for caller2 "A file is busy." || fail "the second copy did not wait"
t send-keys -t caller2 C-]
harness_wait_for caller2 "telnet>" || fail "no telnet prompt"
t send-keys -t caller2 "mode line" Enter
harness_wait_for caller2 "SENT DONT ECHO" || fail "the client did not refuse the echo"
harness_wait_for caller2 "Connection closed by foreign host" || fail "the second call did not end"
for _ in $(seq 1 100); do [ -e "$work/done2" ] && break; sleep 0.1; done
grep -q "the door ended with status 0" "$work/log2" || { fail "the second door did not end with 0"; cat "$work/log2"; }
screen="$(t capture-pane -p -t caller2)"
[ "$(grep -c "RCVD WILL ECHO" <<<"$screen")" = 1 ] || fail "the door offered the echo more than once"
if sed -n '/SENT DONT ECHO/,$p' <<<"$screen" | grep -q "RCVD"; then fail "the door answered the refusal"; fi
[ $status = 0 ] || echo "$screen"

[ $status = 0 ] && echo "telnet_line_mode.sh: ok"
exit $status
