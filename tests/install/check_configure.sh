#!/usr/bin/env bash
# The programs build without the test libraries: a configuration with
# GoogleTest hidden from CMake (CMAKE_DISABLE_FIND_PACKAGE_GTest, as on a
# machine without libgtest-dev) succeeds with the defaults and has no test
# targets, and the same with BUILD_TESTING=ON fails, which shows that
# GoogleTest was hidden indeed.
# Usage: check_configure.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?source dir}" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/transfix-configure.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
Fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$src" -B "$tmp/product" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/product.log" 2>&1 \
  || { cat "$tmp/product.log" >&2; Fail "the programs cannot be configured without GoogleTest"; }
targets=$(ninja -C "$tmp/product" -t targets all 2>&1)
grep -q '^transfix:' <<<"$targets" || Fail "no transfix target without GoogleTest"
if grep -qE '^(unit_tests|e2e_tests):' <<<"$targets"; then Fail "test targets without BUILD_TESTING"; fi

if cmake -S "$src" -B "$tmp/tests" -G Ninja -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/tests.log" 2>&1; then
  Fail "BUILD_TESTING=ON configured with GoogleTest hidden: the check hides nothing"
fi
echo "configure: the programs need no GoogleTest; the tests ask for it"
