# The common start of the tmux tests; a test sources it after
# `set -euo pipefail` and calls
#   harness_start NAME "what was not checked" "$@" [-- TOOL...]
# It sets $bin (the folder of the binaries, the test's first argument),
# $work (a fresh folder), $socket (the test's own tmux server) and $node (a
# background process the test may start, killed at the end), defines t()
# for tmux on that server, and ends the test as skipped when tmux or another
# named tool is missing.

harness_start() {
  local name=$1 what=$2
  harness_name=$name
  shift 2
  bin="$(cd "${1:?usage: $name.sh <dir-of-binaries>}" && pwd)"
  shift
  local tools=(tmux)
  if [ "${1:-}" = "--" ]; then shift; tools+=("$@"); fi
  local tool
  for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$name.sh: SKIPPED - $tool is not installed; $what"
      exit 0
    fi
  done
  work="$(mktemp -d)"
  socket="$name-$$"
  node=""
  trap harness_cleanup EXIT
}

# harness_twin MKBOARD-OPTION...: $work/twin, a board made alike and copied
# 3 -> 7 by a run that nothing disturbs, to compare the files with.
harness_twin() {
  "$bin/mkboard" "$work/twin" "$@" >/dev/null
  (cd "$work/twin" && "$bin/transfix" 3 7 /O >/dev/null)
}

# harness_hold BOARD RECORD: another node (nodesim) holds RECORD of
# $work/BOARD until the file $work/release-BOARD appears; $node is its pid.
harness_hold() {
  "$bin/nodesim" "$work/$1" hold "$2" --seconds 0 --stop-file "$work/release-$1" >"$work/node-$1.out" 2>&1 &
  node=$!
  for _ in $(seq 1 100); do
    grep -qx locked "$work/node-$1.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$harness_name.sh: the other node did not take the lock"
  exit 1
}

# harness_wait_for SESSION TEXT: the session's pane shows TEXT within ten
# seconds.
harness_wait_for() {
  for _ in $(seq 1 100); do
    t capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

# harness_listen LOG: the port a doorserve listens on, from its log (empty
# when it has not said so within ten seconds).
harness_listen() {
  local port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$1" 2>/dev/null || true)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}

harness_cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  harness_stop "$node"
  rm -rf "$work"
}

# harness_stop PID: ends (SIGTERM) a background job of this shell that still
# runs. One that has ended is left alone: the shell has reaped it, and on a
# busy machine its number may by now be another program's.
harness_stop() {
  if [ -n "${1:-}" ] && jobs -pr | grep -qx -- "$1"; then kill "$1" 2>/dev/null || true; fi
}

t() { tmux -L "$socket" "$@"; }

# harness_wait_row SESSION N TEXT-PREFIX: waits up to 10 s for row N of the
# session's pane to begin with the text (trailing blanks dropped).
harness_wait_row() {
  for _ in $(seq 1 100); do
    case "$(t capture-pane -p -t "$1" | sed -n "$2p" | sed 's/ *$//')" in "$3"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
