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

# The installed pages and README are the sources, unchanged.
for page in "$src"/man/*.1; do
  cmp -s "$page" "$dest$prefix/share/man/man1/$(basename "$page")" || Fail "$(basename "$page") differs"
done
cmp -s "$src/README.md" "$dest$prefix/share/doc/transfix/README.md" || Fail "README.md differs"

CopyCheck "$dest$prefix/bin" "$tmp"
echo "install: the listed files, and the installed copy works"
