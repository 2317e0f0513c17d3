#!/usr/bin/env bash
# Checks the Debian package: its control fields and file list, lintian (when
# installed) finds no error, the copy works from the package unpacked into a
# temporary root, and, as root on a throwaway machine (CI=true), installed
# for real with dpkg -i, run, and removed with dpkg -r.
# Usage: check_package.sh PACKAGE.deb SOURCE_DIR
set -euo pipefail
deb=$(realpath "${1:?package file}")
src=$(cd "${2:?source dir}" && pwd)
. "$src/tests/install/copy_check.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/transfix-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

dpkg-deb -I "$deb" >"$tmp/info"
Field() { dpkg-deb -f "$deb" "$1"; }
[ "$(Field Package)" = transfix ] || Fail "Package is '$(Field Package)'"
[ "$(Field Section)" = comm ] || Fail "Section is '$(Field Section)'"
[ "$(Field Priority)" = optional ] || Fail "Priority is '$(Field Priority)'"
[ "$(Field Architecture)" = "$(dpkg --print-architecture)" ] || Fail "Architecture is '$(Field Architecture)'"
depends=$(Field Depends)
for lib in libc6 libstdc++6; do
  [[ ",$depends" == *", $lib ("* || ",$depends" == *",$lib ("* ]] || Fail "Depends '$depends' lacks $lib"
done
[ -n "$(Field Maintainer)" ] || Fail "no Maintainer"
[ "$(Field Description | wc -l)" -gt 2 ] || Fail "the Description has no long text"

sort >"$tmp/expected" <<'LIST'
-rwxr-xr-x ./usr/bin/transfix
-rwxr-xr-x ./usr/bin/transfix-conferences
-rwxr-xr-x ./usr/bin/transfix-flagtable
-rwxr-xr-x ./usr/bin/transfix-lockcheck
-rwxr-xr-x ./usr/bin/transfix-mkboard
-rwxr-xr-x ./usr/bin/transfix-restoreflags
-rw-r--r-- ./usr/share/doc/transfix/README.md
-rw-r--r-- ./usr/share/doc/transfix/changelog.gz
-rw-r--r-- ./usr/share/doc/transfix/copyright
-rw-r--r-- ./usr/share/man/man1/transfix-conferences.1.gz
-rw-r--r-- ./usr/share/man/man1/transfix-flagtable.1.gz
-rw-r--r-- ./usr/share/man/man1/transfix-lockcheck.1.gz
-rw-r--r-- ./usr/share/man/man1/transfix-mkboard.1.gz
-rw-r--r-- ./usr/share/man/man1/transfix-restoreflags.1.gz
-rw-r--r-- ./usr/share/man/man1/transfix.1.gz
LIST
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort >"$tmp/actual"
diff -u "$tmp/expected" "$tmp/actual" >&2 || Fail "the package's files differ from the list"
if dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$'; then Fail "a file not owned by root"; fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>/dev/null || Fail "lintian reports errors"
else
  echo "note: lintian is not installed; the package was not linted" >&2
fi

dpkg-deb -x "$deb" "$tmp/root"
for page in "$src"/man/*.1; do
  gzip -dc "$tmp/root/usr/share/man/man1/$(basename "$page").gz" | cmp -s - "$page" \
    || Fail "the packaged $(basename "$page") is not the page"
done
mkdir "$tmp/unpacked"
CopyCheck "$tmp/root/usr/bin" "$tmp/unpacked"
echo "package: fields, files and lint as listed; the unpacked copy works"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb" >"$tmp/dpkg-i.log" 2>&1 || { cat "$tmp/dpkg-i.log" >&2; Fail "dpkg -i failed"; }
  [ "$(command -v transfix)" = /usr/bin/transfix ] || Fail "transfix is not /usr/bin/transfix after dpkg -i"
  [ "$(man -w transfix)" = /usr/share/man/man1/transfix.1.gz ] || Fail "man -w transfix: '$(man -w transfix)'"
  mkdir "$tmp/installed"
  CopyCheck /usr/bin "$tmp/installed"
  dpkg -r transfix >"$tmp/dpkg-r.log" 2>&1 || { cat "$tmp/dpkg-r.log" >&2; Fail "dpkg -r failed"; }
  for f in /usr/bin/transfix /usr/bin/transfix-mkboard /usr/bin/transfix-flagtable \
           /usr/bin/transfix-conferences /usr/bin/transfix-restoreflags \
           /usr/share/man/man1/transfix.1.gz /usr/share/doc/transfix/README.md; do
    [ ! -e "$f" ] || Fail "$f is still there after dpkg -r"
  done
  echo "package: installed with dpkg -i, ran, removed with dpkg -r"
fi
