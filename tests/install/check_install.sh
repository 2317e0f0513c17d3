#!/usr/bin/env bash
# make install with a DESTDIR lays out exactly the files listed here, with
# these modes, and the installed copy does the job on a sample board.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=$(cd "${2:?source dir}" && pwd)
. "$src/tests/install/copy_check.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/transfix-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dest=$tmp/root
prefix=/opt/bbs

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" \
  || { cat "$tmp/install.log" >&2; Fail "cmake --install failed"; }

sort >"$tmp/expected" <<'LIST'
755 bin/transfix
755 bin/transfix-conferences
755 bin/transfix-flagtable
755 bin/transfix-lockcheck
755 bin/transfix-mkboard
755 bin/transfix-restoreflags
644 share/doc/transfix/LICENSE
644 share/doc/transfix/README.md
644 share/man/man1/transfix-conferences.1
644 share/man/man1/transfix-flagtable.1
644 share/man/man1/transfix-lockcheck.1
644 share/man/man1/transfix-mkboard.1
644 share/man/man1/transfix-restoreflags.1
644 share/man/man1/transfix.1
LIST
[ -d "$dest$prefix" ] || Fail "nothing was installed under $prefix"
(cd "$dest$prefix" && find . -type f -printf '%m %P\n' | sort) >"$tmp/actual"
outside=$(cd "$dest" && find . -type f -printf '%P\n' | grep -v "^${prefix#/}/" || true)
[ -z "$outside" ] || Fail "files installed outside $prefix: $outside"
diff -u "$tmp/expected" "$tmp/actual" >&2 || Fail "installed files differ from the list"

# The installed pages and licence are the sources, unchanged; the README is
# the source's without its parts about the source tree, so it names no
# path of the source tree.
for page in "$src"/man/*.1; do
  cmp -s "$page" "$dest$prefix/share/man/man1/$(basename "$page")" || Fail "$(basename "$page") differs"
done
cmp -s "$src/LICENSE" "$dest$prefix/share/doc/transfix/LICENSE" || Fail "LICENSE differs"
readme=$dest$prefix/share/doc/transfix/README.md
sed '/^<!-- source tree only -->$/,/^<!-- \/source tree only -->$/d' "$src/README.md" | cmp -s - "$readme" \
  || Fail "the installed README is not README.md without its source-tree parts"
if grep -nE '(^|[^a-z])(tools|tests|bench)/|make (demo|test|install|deb)' "$readme" >&2; then
  Fail "the installed README names paths or targets of the source tree"
fi

# The README's list of the installed tools names every one of them.
tool_list=$(sed -n '/^Installed, the tools are/,/^$/p' "$src/README.md")
[ -n "$tool_list" ] || Fail "the README has no list of the installed tools"
for program in "$dest$prefix"/bin/transfix-*; do
  grep -q "\`$(basename "$program")\`" <<<"$tool_list" || Fail "the README's list of the tools leaves out $(basename "$program")"
done

# The installed README names every installed tool, and the licence file it
# promises for this install is there.
readme="$dest$prefix/share/doc/transfix/README.md"
for program in "$dest$prefix"/bin/transfix-*; do
  grep -q "\`$(basename "$program")\`" "$readme" || Fail "the installed README leaves out $(basename "$program")"
done
grep -q 'licence as$' "$readme" && grep -q '^`LICENSE` (as `copyright` when installed from the Debian package)' "$readme" \
  || Fail "the installed README does not say where the licence is"
[ -f "$dest$prefix/share/doc/transfix/LICENSE" ] || Fail "the installed README promises a LICENSE that is not there"

# Without root the missing packages are one line to run as root, without
# sudo (a machine may have none); it ends with 1.
fake=$tmp/fakebin
mkdir -p "$fake"
printf '#!/bin/sh\necho 1000\n' >"$fake/id"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
chmod +x "$fake/id" "$fake/dpkg-query"
status=0
line=$(PATH="$fake:$PATH" bash "$src/tools/prerequisites.sh" build 2>"$tmp/prerequisites.err") || status=$?
[ "$status" = 1 ] || Fail "prerequisites.sh without root and with packages missing ended with $status"
[ "$line" = "apt-get install $(bash "$src/tools/prerequisites.sh" --list build)" ] \
  || Fail "prerequisites.sh printed '$line'"
grep -q "as root" "$tmp/prerequisites.err" || Fail "prerequisites.sh does not say to install as root: $(cat "$tmp/prerequisites.err")"

# Plain make and make install check the build packages first, as the
# README says. The whole dry run is read before its first line is looked
# at: make writes line by line, and a reader that stops early would end it
# with SIGPIPE.
for target in "" install; do
  plan=$(make -n -s -C "$src" $target BUILD="$tmp/none" 2>/dev/null) || Fail "make -n $target ended with $?"
  [ "$(sed -n 1p <<<"$plan")" = 'bash tools/prerequisites.sh build' ] \
    || Fail "make $target does not check the build packages first"
done

# The README names the packages of tools/prerequisites.sh, group by group.
for group in $(bash "$src/tools/prerequisites.sh" --groups); do
  want=$(bash "$src/tools/prerequisites.sh" --list "$group")
  grep -qx -- "- $group (.*): $want" "$src/README.md" || Fail "the README's $group packages are not: $want"
done

# Every installed program answers --help and --version anywhere, with 0, as
# the name it is installed under.
version=$(sed -n 's/^project(transfix VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
for program in "$dest$prefix"/bin/*; do
  name=$(basename "$program")
  out=$(cd / && "$program" --help 2>&1) || Fail "$name --help ended with $?"
  grep -q "^Usage: $name " <<<"$out" || Fail "$name --help does not give the usage as $name: $(head -1 <<<"$out")"
  out=$(cd / && "$program" --version 2>&1) || Fail "$name --version ended with $?"
  case $name in
    transfix) [ "$out" = "transfix $version" ] || Fail "transfix --version: '$out'" ;;
    *) [ "$out" = "$name (transfix) $version" ] || Fail "$name --version: '$out'" ;;
  esac
done

# No test double is linked into the installed programs or any built tool:
# the scripted line and keyboard, the fake clock and the test screen live in
# the tests' own library. nm must see each program's own symbols, so that a
# stripped or unreadable binary cannot pass.
doubles='\b(Script[A-Z][A-Za-z]*|Fake[A-Z][A-Za-z]*|UseFakeClock|UseScripted[A-Za-z]*|ClearScriptedKeys|UseTestScreen)\b'
products=("$dest$prefix"/bin/*)
for tool in "$src"/tools/*.cpp; do
  products+=("$build/$(basename "$tool" .cpp)")
done
for program in "${products[@]}"; do
  symbols=$(nm -C "$program" 2>/dev/null) || Fail "nm cannot read $program"
  grep -q ' T main$' <<<"$symbols" || Fail "nm shows no main in $program"
  found=$(grep -E "$doubles" <<<"$symbols" | sed 's/^.* [A-Za-z] //' | sort -u | head -5 || true)
  [ -z "$found" ] || Fail "$(basename "$program") holds test doubles: $(tr '\n' ' ' <<<"$found")"
done

CopyCheck "$dest$prefix/bin" "$tmp"
echo "install: the listed files, and the installed copy works"
