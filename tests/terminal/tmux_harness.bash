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

harness_cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  [ -n "$node" ] && kill "$node" >/dev/null 2>&1 || true
  rm -rf "$work"
}

t() { tmux -L "$socket" "$@"; }
