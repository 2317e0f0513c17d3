#!/usr/bin/env bash
# A caller whose terminal speaks UTF-8 (the Debian telnet client in a tmux
# pane, tmux in UTF-8) calls the door through doorserve; the busy notice of
# a lock wait shows a display file of box art and an accented word in code
# page 437. The door finds out from the cursor reports that the terminal is
# UTF-8 and the art shows as it should; with VLDCHARSET=cp437 the same bytes
# go out raw and do not.
# Usage: bash utf8_caller.sh <dir-of-binaries> [CASE]
# Cases: detected forced
set -euo pipefail
only=${2:-}
source "$(dirname "$0")/tmux_harness.bash"
harness_start utf8_caller "the UTF-8 caller was not tried" "$@" -- telnet
export LC_ALL=C.UTF-8

status=0
fail() { echo "utf8_caller.sh: $*"; status=1; }

# The art: a box around CAFÉ, in code page 437 bytes.
printf '\xc9\xcd\xcd\xcd\xcd\xbb\r\n\xbaCAF\x90\xba\r\n\xc8\xcd\xcd\xcd\xcd\xbc\r\n' >"$work/art"

# call NAME [ENV...]: doorserve (with ENV) serves one caller on a board whose
# busy notice is the art; the caller's pane is captured while the notice is
# on it (the record is held for six seconds), and again once the door ended.
call() {
  local name="$1"
  shift
  t new-session -d -s "serve-$name" -x 80 -y 25 \
    "env $* '$bin/doorserve' --port 0 --once --work '$work/$name' --log '$work/$name.log' \
       --board-args '--users 20 --retry-seconds 20' --hold 5 --hold-seconds 6 --busy-art '$work/art'; sleep 60"
  local port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/$name.log" 2>/dev/null || true)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { fail "$name: doorserve did not listen"; return 1; }
  t new-session -d -s "$name" -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 60"
  for _ in $(seq 1 100); do
    t capture-pane -p -t "$name" | grep -qF "(Lock violation)" && break
    sleep 0.1
  done
  t capture-pane -p -t "$name" >"$work/$name.during"
  for _ in $(seq 1 300); do
    grep -q "the door ended with status" "$work/$name.log" && break
    sleep 0.1
  done
  grep -q "the door ended with status 0" "$work/$name.log" || { fail "$name: the door did not end with 0"; cat "$work/$name.log"; }
  sleep 0.3
  t capture-pane -p -t "$name" >"$work/$name.capture"
}

if [ "$only" != forced ]; then
  call detected
  for line in "╔════╗" "║CAFÉ║" "╚════╝"; do
    grep -qF -- "$line" "$work/detected.during" || fail "detected: the caller does not see '$line'"
  done
  grep -qF "Returning to Board..." "$work/detected.capture" || fail "detected: the job did not reach the caller"
  # The record came free: the notice (the art) is taken away at the caller's end.
  if grep -qF "═" "$work/detected.capture"; then fail "detected: the notice stayed after the wait ended well"; fi
  [ "$status" = 0 ] && echo "utf8_caller.sh: detected: ok"
fi

if [ "$only" != detected ]; then
  call forced VLDCHARSET=cp437
  grep -qF "Returning to Board..." "$work/forced.capture" || fail "forced: the job did not reach the caller"
  if grep -qF "║CAFÉ║" "$work/forced.during"; then fail "forced: VLDCHARSET=cp437 did not send the bytes raw"; fi
  [ "$status" = 0 ] && echo "utf8_caller.sh: forced cp437: ok"
fi

if [ "$status" != 0 ]; then
  for f in "$work"/*.during "$work"/*.capture; do echo "--- $f"; cat "$f"; done
fi
# UTF8_CAPTURE=FILE keeps the detected caller's screen during the wait.
if [ -n "${UTF8_CAPTURE:-}" ]; then cp "$work/detected.during" "$UTF8_CAPTURE"; fi
exit $status
