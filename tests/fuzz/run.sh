#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time on a seed corpus
# made from sample boards. Usage: run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-${FUZZ_SECONDS:-60}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seed input of user_files_fuzz: FlagSetBytes, HighestConference, the length
# of USERS.INF (16-bit little-endian), USERS.INF, USERS.
byte() { printf "\\x$(printf %02x "$1")"; }
seed() {   # name conferences flagSetBytes mkboard-options...
    local name=$1 conferences=$2 setBytes=$3
    shift 3
    local board="$work/board-$name"
    "$build/mkboard" "$board" --conferences "$conferences" "$@" >/dev/null
    local length
    length=$(stat -c %s "$board/USERS.INF")
    if [ "$length" -gt 65535 ]; then echo "seed $name: USERS.INF too long" >&2; exit 1; fi
    {
        byte "$setBytes"
        byte $((conferences - 1))
        byte $((length & 255))
        byte $((length >> 8))
        cat "$board/USERS.INF" "$board/USERS"
    } >"$work/corpus/$name"
}
mkdir -p "$work/corpus"
seed small 10 5 --users 3
seed forty 40 5 --users 2
seed sixty 60 8 --users 3
seed hundred 100 13 --users 2 --apps 2
seed apps 50 7 --users 2 --app 10:2 --app 4:0
seed short 60 8 --users 4 --inf-short 2
seed tail 45 6 --users 2 --users-bytes-extra 200

status=0
for target in "$build"/*_fuzz; do
    [ -x "$target" ] || continue
    echo "== $(basename "$target") for ${seconds}s"
    mkdir -p "$work/run-$(basename "$target")"
    cp "$work"/corpus/* "$work/run-$(basename "$target")/"
    if ! "$target" -artifact_prefix="$build/" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        "$work/run-$(basename "$target")" 2>"$work/log"; then
        tail -60 "$work/log"
        status=1
    else
        tail -3 "$work/log"
    fi
done
exit $status
