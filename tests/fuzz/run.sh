#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time on a seed corpus
# made from sample boards. Usage: run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-${FUZZ_SECONDS:-60}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seed input of user_files_fuzz: FlagSetBytes, HighestConference, source,
# destination, the length of USERS.INF (16-bit little-endian), USERS.INF,
# USERS.
byte() { printf "\\x$(printf %02x "$1")"; }
seed() {   # name conferences flagSetBytes source destination mkboard-options...
    local name=$1 conferences=$2 setBytes=$3 source=$4 destination=$5
    shift 5
    local board="$work/board-$name"
    "$build/mkboard" "$board" --conferences "$conferences" "$@" >/dev/null
    local length
    length=$(stat -c %s "$board/USERS.INF")
    if [ "$length" -gt 65535 ]; then echo "seed $name: USERS.INF too long" >&2; exit 1; fi
    {
        byte "$setBytes"
        byte $((conferences - 1))
        byte "$source"
        byte "$destination"
        byte $((length & 255))
        byte $((length >> 8))
        cat "$board/USERS.INF" "$board/USERS"
    } >"$work/corpus/$name"
}
mkdir -p "$work/corpus"
seed small 10 5 3 7 --users 3
seed forty 40 5 39 0 --users 2
seed sixty 60 8 3 45 --users 3
seed sixty-back 60 8 45 2 --users 3
seed hundred 100 13 50 99 --users 2 --apps 2
seed apps 50 7 41 45 --users 2 --app 10:2 --app 4:0
seed short 60 8 3 7 --users 4 --inf-short 2
seed tail 45 6 44 1 --users 2 --users-bytes-extra 200
seed older-sys 60 6 3 45 --users 2
seed older-sys-low 60 6 3 7 --users 2
seed pointers 60 8 45 3 --users 2 --ext-conferences 3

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
