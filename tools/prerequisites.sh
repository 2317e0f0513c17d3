#!/usr/bin/env bash
# The Debian packages each part of the work needs, in one place for the
# Makefile, .ci/run and the README. Usage: bash tools/prerequisites.sh GROUP...
# Run as root, it installs the missing packages of the groups with apt-get;
# run as anyone else, it prints the one apt-get line that would install them,
# to be run as root, and ends with status 1. With nothing missing it says nothing and ends
# with 0. --list GROUP... prints the packages of the groups, --groups the
# groups.
set -uo pipefail

# One line per group: its name, then its packages.
readonly GROUPS_TABLE='
build    cmake ninja-build g++
test     libgtest-dev libgmock-dev tmux telnet socat groff-base man-db mandoc
bench    libbenchmark-dev
package  dpkg-dev lintian
fuzz     clang libclang-rt-dev
cluster  glusterfs-server glusterfs-client fuse3 iproute2 util-linux perl nftables ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse strace
'
Groups() { echo $(awk 'NF { print $1 }' <<<"$GROUPS_TABLE"); }
Packages() {  # Packages GROUP: its packages, or status 1 for no such group
  local line
  line=$(awk -v g="$1" '$1 == g { $1 = ""; sub(/^ /, ""); print }' <<<"$GROUPS_TABLE")
  [ -n "$line" ] && echo "$line"
}

list=0
if [ "${1:-}" = --groups ]; then Groups; exit 0; fi
if [ "${1:-}" = --list ]; then list=1; shift; fi
[ $# -gt 0 ] || { echo "usage: bash tools/prerequisites.sh [--list] GROUP... ($(Groups))" >&2; exit 2; }
wanted=()
for group in "$@"; do
  packages=$(Packages "$group") || { echo "prerequisites: no group '$group' ($(Groups))" >&2; exit 2; }
  wanted+=($packages)
done
if [ $list -eq 1 ]; then echo "${wanted[*]}"; exit 0; fi

if ! command -v dpkg-query >/dev/null; then
  echo "prerequisites: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi
missing=()
for p in "${wanted[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "prerequisites: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q "${missing[@]}" || exit 1
  exit 0
fi
echo "apt-get install ${missing[*]}"
echo "prerequisites: the packages above are missing ($*); run that line as root, then run this again" >&2
exit 1
