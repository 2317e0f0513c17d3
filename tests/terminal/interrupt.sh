#!/usr/bin/env bash
# Ctrl-C typed at the sysop's keyboard in a real terminal (tmux), in a run
# started from the shell with nobody online, while transfix waits for a
# record another node holds: the run stops as SIGINT stops it (status 130,
# "Stopped by signal 2 (SIGINT)."), and the user files are those that a run
# stopped by kill -INT at the same record leaves. With a caller online
# (VELDARA.SYS says local) Ctrl-C is a key and the wait goes on.
# Usage: bash interrupt.sh <dir-of-binaries> [CASE]
# Cases: keyboard caller
set -euo pipefail
only=${2:-}
signalled_node=""
source "$(dirname "$0")/tmux_harness.bash"
harness_start interrupt "Ctrl-C at the keyboard was not checked" "$@"
wait_for_file() {
  for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
trap 'harness_stop "$signalled_node"; harness_cleanup' EXIT
busy="There are a total of 60 users.  Processing each record (29)   A file is busy."
status=0

keyboard_case() {
  # The run stopped by SIGINT, its files the ones to compare with, runs
  # beside the same run in the terminal.
  "$bin/mkboard" "$work/signalled" --users 60 --retry-seconds 60 >/dev/null
  "$bin/nodesim" "$work/signalled" hold 30 --seconds 0 --stop-file "$work/release-signalled" >"$work/node-signalled.out" 2>&1 &
  signalled_node=$!
  for _ in $(seq 1 100); do grep -qx locked "$work/node-signalled.out" 2>/dev/null && break; sleep 0.1; done
  (cd "$work/signalled" && exec "$bin/transfix" 3 7 /O >"$work/signalled.out" 2>&1) &
  local job=$!

  # The same run in the terminal, stopped by Ctrl-C at the keyboard.
  "$bin/mkboard" "$work/board" --users 60 --retry-seconds 60 >/dev/null
  harness_hold board 30
  t new-session -d -s job -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
  sleep 0.3
  t send-keys -t job "cd '$work/board'; '$bin/transfix' 3 7 /O; echo \$? >rc.txt" Enter

  # The run in the terminal has waited for record 30 for about three seconds
  # when it says so; the run beside it, started first, waits there too (its
  # output, to a file, comes only at its end).
  harness_wait_row job 5 "$busy" || { echo "interrupt.sh: the copy is not waiting for record 30:"; t capture-pane -p -t job | head -8; exit 1; }
  kill -INT "$job"
  t send-keys -t job C-c
  set +e; wait "$job"; local signalled_status=$?; set -e
  touch "$work/release-signalled"; wait "$signalled_node" || true; signalled_node=""
  [ "$signalled_status" = 130 ] || { echo "interrupt.sh: kill -INT ended the run with $signalled_status"; exit 1; }
  wait_for_file "$work/board/rc.txt" || { echo "interrupt.sh: Ctrl-C did not stop the run:"; t capture-pane -p -t job | head -8; exit 1; }
  touch "$work/release-board"; wait "$node" || true; node=""
  [ "$(cat "$work/board/rc.txt")" = 130 ] || { echo "interrupt.sh: Ctrl-C ended the run with $(cat "$work/board/rc.txt"), not 130"; status=1; }
  t capture-pane -p -t job | grep -q "Stopped by signal 2 (SIGINT)." \
    || { echo "interrupt.sh: the screen does not say the run was stopped:"; t capture-pane -p -t job | head -10; status=1; }
  for f in USERS USERS.INF; do
    cmp -s "$work/signalled/$f" "$work/board/$f" || { echo "interrupt.sh: $f differs from the run stopped by SIGINT"; status=1; }
  done
}

caller_case() {
  # A caller online at the board's own screen: Ctrl-C is the caller's key.
  "$bin/mkboard" "$work/door" --users 60 --retry-seconds 60 --caller local >/dev/null
  harness_hold door 30
  t new-session -d -s door -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
  sleep 0.3
  t send-keys -t door "cd '$work/door'; '$bin/transfix' 3 7 /O; echo \$? >rc.txt" Enter
  harness_wait_row door 5 "$busy" || { echo "interrupt.sh: the door copy is not waiting for record 30"; exit 1; }
  t send-keys -t door C-c
  sleep 1.5
  [ ! -e "$work/door/rc.txt" ] || { echo "interrupt.sh: Ctrl-C ended a run with a caller online"; status=1; }
  touch "$work/release-door"; wait "$node" || true; node=""
  wait_for_file "$work/door/rc.txt" || { echo "interrupt.sh: the door run did not finish after the lock went"; exit 1; }
  [ "$(cat "$work/door/rc.txt")" = 0 ] || { echo "interrupt.sh: the door run ended with $(cat "$work/door/rc.txt")"; status=1; }
}

[ "$only" = caller ] || keyboard_case
[ "$only" = keyboard ] || caller_case

[ $status = 0 ] && echo "interrupt.sh: ok"
exit $status
