#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, on seed
# corpora made from sample boards (and, for the decoders, a few typical
# inputs). Usage: run.sh BUILD_DIR [SECONDS]; SECONDS defaults to
# FUZZ_SECONDS, else 60. A sanitizer report or a broken property ends that
# target's run and makes the script fail; every target runs, and the run
# count of each is listed at the end.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-${FUZZ_SECONDS:-60}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every report is fatal (the build also compiles with -fno-sanitize-recover).
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

seeds="$work/seeds"
mkdir -p "$seeds"
byte() { printf "\\x$(printf %02x "$1")"; }
corpus() { mkdir -p "$seeds/$1"; echo "$seeds/$1/$2"; }

# user_files_fuzz: FlagSetBytes, HighestConference, source, destination,
# the length of USERS.INF (16-bit little-endian), USERS.INF, USERS.
users() {   # name conferences flagSetBytes source destination mkboard-options...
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
    } >"$(corpus user_files_fuzz "$name")"
}
users small 10 5 3 7 --users 3
users forty 40 5 39 0 --users 2
users sixty 60 8 3 45 --users 3
users sixty-back 60 8 45 2 --users 3
users hundred 100 13 50 99 --users 2 --apps 2
users apps 50 7 41 45 --users 2 --app 10:2 --app 4:0
users short 60 8 3 7 --users 4 --inf-short 2
users tail 45 6 44 1 --users 2 --users-bytes-extra 200
users older-sys 60 6 3 45 --users 2
users older-sys-low 60 6 3 7 --users 2
users pointers 60 8 45 3 --users 2 --ext-conferences 3

# The board files, from boards of several kinds.
board() {   # name conferences mkboard-options...
    local name=$1 conferences=$2
    shift 2
    local b="$work/board-files-$name"
    "$build/mkboard" "$b" --conferences "$conferences" --users 2 "$@" >/dev/null
    # VELDARA.DAT as it is.
    cp "$b/VELDARA.DAT" "$(corpus config_fuzz "$name")"
    # VELDARA.SYS: the length (0: 144 bytes, 1: 128) and the configuration
    # bits, then the record, in both lengths.
    if [ -f "$b/VELDARA.SYS" ]; then
        { byte 0; byte 63; cat "$b/VELDARA.SYS"; } >"$(corpus node_fuzz "$name")"
        { byte 1; byte 32; head -c 128 "$b/VELDARA.SYS"; } >"$(corpus node_fuzz "$name-128")"
    fi
    # USERS.SYS: the sections to load, then the file.
    for sections in 0 16 32 64 112; do
        { byte $((sections | 4)); cat "$b/USERS.SYS"; } >"$(corpus door_user_fuzz "$name-$sections")"
    done
    # VLDTEXT: options, the prompt shown, the length, the first records.
    { byte 0x60; byte 0x21; byte 59; byte 0; byte 0; head -c 8000 "$b/VLDTEXT"; } >"$(corpus prompts_fuzz "$name")"
    { byte 0x00; byte 0x02; byte 17; byte 0; byte 0; head -c 2400 "$b/VLDTEXT"; } >"$(corpus prompts_fuzz "$name-plain")"
    { byte 0x20; byte 0x01; byte 76; byte 0; byte 40; head -c 800 "$b/VLDTEXT"; } >"$(corpus prompts_fuzz "$name-short")"
    # CNAMES.@@@: the conference count, the move's places, the file.
    { byte $((conferences & 255)); byte 2; byte 5; head -c 8000 "$b/CNAMES.@@@"; } >"$(corpus cnames_fuzz "$name")"
    { byte $((conferences & 255)); byte 5; byte 2; head -c 3000 "$b/CNAMES.@@@"; } >"$(corpus cnames_fuzz "$name-back")"
}
board small 10 --caller local
board remote 60 --caller remote --com-port COM1 --graphics no --data-bits 7 --multinode --node 3
board hundred 100 --caller remote --com-port COM2 --apps 2 --record-size-sys 400 --minutes-left 65535
board older 40 --caller local --version-sys 1449 --prompt-records 600
board prefixed 45 --prefix 'C:\BBS\' --caller none

# The decoders: typical input.
printf '\x17\x00\x02\x07Hello\r\n\x1b[2J\x1b[5;200H\x1b[1;31mred\x1b[m\x1b[s\x1b[99B\x1b[u\tTab\x00\x1b[300A\x1b[K\x1b[J\x1b[1;31x' \
    >"$(corpus local_screen_fuzz ansi)"
{ printf '\x00\x00\x16\x1e'; head -c 3000 "$work/board-files-small/CNAMES"; } >"$(corpus local_screen_fuzz text)"
printf '\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b\x1b[A\xc3\xa9a\x1b[[A\x1b[27;5;97~\x1b[97;3u\x1bx\x7f\x1b[5$\x1bO5P' \
    >"$(corpus terminal_keys_fuzz keys)"
# GetRemoteKey: pairs of a gap in ticks and a byte.
printf '\x00\x1b\x00[\x00A\x05x\x00\x00\x00\x48\x00\x00\x0a\xe0\x0a\x50\x00\x1b\x14q\x00\x1b\x00[\x006\x00;\x001\x00R\x00\x1b\x00[\x00\xff\x00\x1b\x00[\x003\x00\xff\x20\x1b' \
    >"$(corpus remote_key_fuzz keys)"
printf '\x02\x00\x02hello\xff\xff\xff\xfb\x01\xff\xfa\x18\x01\xff\xff\xff\xf0\r\x00x\r\n\xff\xf3end' >"$(corpus telnet_fuzz telnet)"

status=0
summary=()
for target in "$build"/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    run="$work/run-$name"
    mkdir -p "$run/corpus"
    if [ -d "$seeds/$name" ]; then cp "$seeds/$name"/* "$run/corpus/"; fi
    echo "== $name for ${seconds}s"
    # Each target runs in a folder of its own: whatever it names without a
    # folder is looked for there.
    if (cd "$run" && "$target" -artifact_prefix="$build/$name-" -max_total_time="$seconds" -max_len=8192 \
        -timeout=10 -print_final_stats=1 corpus) 2>"$run/log"; then
        result=ok
    else
        tail -60 "$run/log"
        result=FAILED
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
    [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$run/log" | tail -1 | tr -d '#')
    summary+=("$(printf '%-22s %10s runs  %s' "$name" "${runs:-0}" "$result")")
    grep -E "^Done [0-9]+ runs" "$run/log" || true
done
echo "== fuzz targets (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit $status
