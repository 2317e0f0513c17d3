#!/usr/bin/env bash
# Runs the benchmarks: bench/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
work=$(mktemp -d /tmp/transfix-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/measure" "$build" "$work" "${REPS:-5}"
"$build/serial_line" "${SERIAL_MB:-64}" "${SERIAL_IDLE:-10}"
"$build/door_wait" "$build" "$work" "${DOOR_WAIT_SECONDS:-10}"
"$build/shared_lock" "${LOCK_CALLS:-2000}"
