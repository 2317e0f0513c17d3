#!/usr/bin/env bash
# Demo: make a sample board, show a few users' flags for conferences 3 and 45,
# copy conference 3 onto 45 with transfix, and show the flags again.
# Usage: bash tools/demo.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: bash tools/demo.sh BUILD_DIR}
build=$(cd "$build" && pwd) || exit 2
for tool in mkboard flagtable transfix; do
  [ -x "$build/$tool" ] || { echo "demo: $build/$tool is missing; build first" >&2; exit 2; }
done

board=$(mktemp -d "${TMPDIR:-/tmp}/veldara-demo.XXXXXX")
users="1,2,3,4,5,2500"

echo "== A sample board of 3000 users and 60 conferences (20 in USERS.INF's extended part),"
echo "== with two add-on applications, in $board"
"$build/mkboard" "$board" --seed 7 --users 3000 --conferences 60 --app 24:4 --app 12:0 || exit 1
ls -l "$board"

echo
echo "== Conference flags before the copy (conference 45 is kept in USERS.INF)"
"$build/flagtable" "$board" --users "$users" --conf 3 --conf 45 || exit 1

echo
echo "== transfix 3 45: copy flag sets C, D and E of conference 3 onto conference 45"
limit=()
command -v timeout >/dev/null && limit=(timeout 120)
(cd "$board" && "${limit[@]}" "$build/transfix" 3 45 </dev/null)
status=$?
echo "== transfix ended with status $status"

echo
echo "== Conference flags after the copy: C, D and E of 45 should now equal those of 3"
"$build/flagtable" "$board" --users "$users" --conf 3 --conf 45 || exit 1

echo
echo "== Backups made by transfix:"
ls "$board" | grep -E '\.[0-9](NF|@@)?$' || echo "(none)"
echo
echo "The board is in $board"
