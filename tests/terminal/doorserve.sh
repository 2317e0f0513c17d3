#!/usr/bin/env bash
# A remote session as a sysop would have it, in real terminals (tmux):
# doorserve in the sysop's terminal, the Debian telnet client in the
# callers'. The first caller gets the whole job in character mode and is let
# go after it; during the second caller's session the sysop's status line
# shows the caller and the caller's Ctrl-S pause, and the sysop's F2 ends the call: prompt 59 reaches the
# caller, the connection is closed and the door ends with 98.
# Usage: bash doorserve.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start doorserve "the telnet door was not tried" "$@" -- telnet

status=0
fail() { echo "doorserve.sh: $*"; status=1; }

# The sysop's terminal, 80 x 25, shows the door's screen with its status
# lines; doorserve serves two callers, one after the other.
t new-session -d -s sysop -x 80 -y 25 \
  "'$bin/doorserve' --port 0 --once --work '$work/one' --log '$work/log1' --board-args '--users 20'; \
   '$bin/doorserve' --port 0 --once --work '$work/two' --log '$work/log2' \
     --board-args '--users 20 --retry-seconds 255' --hold 5 --hold-seconds 0; touch '$work/done'; sleep 60"

# The first caller: the whole job reaches the telnet client in character
# mode, and the connection is closed after the door has ended.
port="$(harness_listen "$work/log1")"
[ -n "$port" ] || { echo "doorserve.sh: doorserve did not listen"; cat "$work/log1" 2>/dev/null; exit 1; }
t new-session -d -s one -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"
for text in "Copying conference 3 user data to conference 7" "Returning to Board..." \
            "Connection closed by foreign host"; do
  harness_wait_for one "$text" || { fail "the first caller did not get '$text'"; t capture-pane -p -t one; }
done
if t capture-pane -p -t one | grep -q $'\xff'; then fail "telnet bytes reached the caller's screen"; fi
grep -q "the door ended with status 0" "$work/log1" || { fail "the first door did not end with 0"; cat "$work/log1"; }

# The second caller pauses the door once the copy has started (Ctrl-S; the
# copy would wait at the held record anyway); meanwhile the sysop's status
# line shows the caller and the pause, and the sysop's F2 ends the call.
port="$(harness_listen "$work/log2")"
[ -n "$port" ] || { echo "doorserve.sh: the second doorserve did not listen"; cat "$work/log2" 2>/dev/null; exit 1; }
t new-session -d -s two -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"
harness_wait_for two "Connected to" || fail "the second caller did not connect"
harness_wait_for two "Processing each record" || fail "the second caller's copy did not start"
t send-keys -t two C-s
# The second door has cleared the sysop's screen of the first call (whose
# last line was "Returning to Board...") and drawn its status lines.
for _ in $(seq 1 100); do
  grep -q "caller on board" "$work/log2" && ! t capture-pane -p -t sysop | grep -qF "Returning to Board" && break
  sleep 0.1
done
harness_wait_for sysop "(38400E) SYSOP" || fail "the status line does not show the caller"
if ! t capture-pane -p -t sysop | sed -n 24p | grep -qF "(38400E) SYSOP"; then
  fail "the caller is not on the status line's top row"
  t capture-pane -p -t sysop
fi
# The caller's pause stands on that line too, over the title.
if ! t capture-pane -p -t sysop | sed -n 24p | grep -qF "Caller paused (Ctrl-S)"; then
  fail "the caller's pause is not on the status line"
  t capture-pane -p -t sysop | sed -n 24,25p
fi
t send-keys -t sysop F2
harness_wait_for two "The sysop has ended your call" || { fail "prompt 59 did not reach the caller"; t capture-pane -p -t two; }
harness_wait_for two "Connection closed by foreign host" || fail "the connection was not closed"
for _ in $(seq 1 100); do
  [ -e "$work/done" ] && break
  sleep 0.1
done
grep -q "the door ended with status 98" "$work/log2" || { fail "the door did not end with 98"; cat "$work/log2"; }

[ $status = 0 ] && echo "doorserve.sh: ok"
exit $status
