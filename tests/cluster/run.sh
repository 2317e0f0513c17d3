#!/usr/bin/env bash
# The board on distributed file systems, each mounted by two clients A and B
# that live in network namespaces of their own (as two machines would),
# joined to the server's namespace by a bridge. Every address is inside
# namespaces this script makes. Each engine is a part of its own, run in
# turn in this shell, their checks counted together:
#  gluster.sh  GlusterFS on one brick: a default and a no-cache volume;
#  replica.sh  a replica-3 GlusterFS volume on three brick hosts;
#  ceph.sh     CephFS on a one-node cluster, through ceph-fuse.
# CLUSTER_PARTS (default "gluster replica ceph") chooses the parts.
# It cleans up every mount, daemon, namespace and process it started.
#
# Needs root and FUSE. Where they are missing it says why and fails when
# CI=true (elsewhere it ends with status 77, skipped).
# Usage: tests/cluster/run.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)

CannotRun() {
  echo "cluster test: cannot run: $1" >&2
  if [ "${CI:-}" = true ]; then
    echo "cluster test: FAILED (CI must run it)" >&2
    exit 1
  fi
  echo "cluster test: SKIPPED" >&2
  exit 77
}

[ "$(id -u)" = 0 ] || CannotRun "it needs root (mounts, network namespaces, glusterd)"
[ -c /dev/fuse ] || modprobe fuse 2>/dev/null || true
[ -c /dev/fuse ] || CannotRun "no FUSE device /dev/fuse"
for tool in transfix mkboard nodesim restoreflags lockcheck; do
  [ -x "$build/$tool" ] || CannotRun "$build/$tool is missing; build first"
done
# The packages it needs (the cluster group of tools/prerequisites.sh),
# installed when they are missing.
bash "$(dirname "$0")/../../tools/prerequisites.sh" cluster >&2 \
  || CannotRun "the cluster packages are missing: $(bash "$(dirname "$0")/../../tools/prerequisites.sh" --list cluster)"

work=$(mktemp -d /tmp/transfix-cluster.XXXXXX)
tag=tfc$$
ns_server=${tag}s
ns_a=${tag}a
ns_b=${tag}b
server=10.251.$(($$ % 200 + 1)).1
mounts=()
children=()
failures=0
passes=0

# Each part adds to cleanups what stops its daemons (run last first) and to
# namespaces the namespaces it makes.
cleanups=()
namespaces=()
Cleanup() {
  local pid m i n
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null; done
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}"; done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  for n in "${namespaces[@]}" $ns_a $ns_b $ns_server; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$work"
}
trap Cleanup EXIT
[ -n "${CLUSTER_KEEP:-}" ] && trap - EXIT

Pass() { echo "PASS: $*"; passes=$((passes + 1)); }
Quiet() { "$@" >/dev/null 2>&1; }
Fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
Check() {  # description command...
  local what=$1
  shift
  if "$@"; then Pass "$what"; else Fail "$what"; fi
}
# A check of a fault that is known and not mended yet: it passes once the
# fault is gone; until then it is printed, and counted, as a known fault
# rather than failing the run.
known=0
KnownFault() {  # description command...
  local what=$1
  shift
  if "$@"; then Pass "$what"; else echo "KNOWN FAULT: $what"; known=$((known + 1)); fi
}

# --- the network: the server's namespace holds the bridge ------------------
ip netns add $ns_server && ip netns add $ns_a && ip netns add $ns_b || CannotRun "cannot make network namespaces"
ip -n $ns_server link set lo up
ip -n $ns_server link add br0 type bridge
ip -n $ns_server link set br0 up
ip -n $ns_server addr add $server/24 dev br0
i=2
for n in $ns_a $ns_b; do
  ip link add v$n netns $ns_server type veth peer name eth0 netns $n || CannotRun "cannot make veth pairs"
  ip -n $ns_server link set v$n master br0 up
  ip -n $n addr add ${server%.1}.$i/24 dev eth0
  ip -n $n link set eth0 up
  ip -n $n link set lo up
  i=$((i + 1))
done

# The round trip between client A's namespace and the server's.
RoundTrip() {
  nsenter --net=/run/netns/$ns_server timeout 30 perl "$here/rtt.pl" serve $server:7999 &
  local echo=$!
  nsenter --net=/run/netns/$ns_a timeout 30 perl "$here/rtt.pl" measure $server:7999 200
  wait $echo
}
# CLUSTER_DELAY_MS=N (whole milliseconds, wirefilter's unit): client A's
# link goes through a VDE hub and a wirefilter that delays each direction
# by N ms (this kernel has no netem), and each part only measures its
# round trips (bench/cluster_round_trip.sh).
if [ -n "${CLUSTER_DELAY_MS:-}" ]; then
  command -v vde_switch >/dev/null && command -v wirefilter >/dev/null \
    || CannotRun "CLUSTER_DELAY_MS needs the packages vde-switch and vde-wirefilter"
  before=$(RoundTrip)
  ip -n $ns_server tuntap add dlA mode tap && ip -n $ns_server tuntap add dlB mode tap \
    && ip -n $ns_server link add brA type bridge && ip -n $ns_server link set v$ns_a nomaster \
    && ip -n $ns_server link set v$ns_a master brA && ip -n $ns_server link set dlA master brA up \
    && ip -n $ns_server link set dlB master br0 up && ip -n $ns_server link set brA up \
    || CannotRun "cannot make the delayed link"
  nsenter --net=/run/netns/$ns_server vde_switch --daemon --hub --tap dlA --sock "$work/vde" \
    --pidfile "$work/vde.pid" </dev/null >"$work/vde.log" 2>&1 || CannotRun "vde_switch does not start"
  nsenter --net=/run/netns/$ns_server setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://dlB" -d "$3"' \
    sh "$work/wirefilter.pid" "$work/vde" "$CLUSTER_DELAY_MS" </dev/null >"$work/wirefilter.log" 2>&1
  cleanups+=('kill $(pgrep -P "$(cat "$work/wirefilter.pid")") "$(cat "$work/vde.pid")" 2>/dev/null')
  sleep 1
  echo "cluster test: client A's link delayed by $CLUSTER_DELAY_MS ms each way: round trip to the server" \
    "$(RoundTrip) (it was $before)"
fi

MakeBoard() {  # folder users
  "$build/mkboard" "$1" --seed 7 --users "$2" --conferences 60 --multinode --retry-seconds 20 >/dev/null
}
# Runs transfix in a board folder as a background job; its status goes to
# FILE.status and its screen to FILE.
Transfix() {  # folder output-file args...
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && timeout 120 "$build/transfix" "$@" </dev/null >"$out" 2>&1; echo $? >"$out.status") &
  children+=($!)
  copier=$!
}
# The transfix of a Transfix job (its subshell runs timeout, which runs it).
TransfixPid() { pgrep -P "$(pgrep -P "$1")"; }
# How a process is, for a report: its state and where it waits.
ProcessState() { ps -o stat=,wchan= -p "$1" 2>/dev/null | awk '{ print "state " $1 ", waiting in " $2 }'; }
AwaitFile() {  # file seconds
  local end=$((SECONDS + $2))
  while [ ! -s "$1" ] && [ $SECONDS -lt $end ]; do sleep 0.05; done
  [ -s "$1" ]
}
AwaitLine() {  # file text seconds
  local end=$((SECONDS + $3))
  while ! grep -q "$2" "$1" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.05; done
  grep -q "$2" "$1" 2>/dev/null
}
Status() { cat "$1.status" 2>/dev/null || echo none; }
# Flags C, D and E of conference 45 equal those of conference 3 for every user.
Copied() {  # board-folder
  "$build/flagtable" "$1" --conf 3 --conf 45 | awk 'NR > 2 && NF >= 6 {
      n++; if (substr($(NF-3), 3, 3) != substr($(NF-1), 3, 3)) bad++ }
      END { exit !(n > 0 && bad == 0) }'
}

# Every board below is the same 5,000 users (the same seed), as made and as
# the copy 3 -> 45 leaves it, on a local folder: what the brick's records
# are compared with.
MakeBoard "$work/old" 5000
cp -r "$work/old" "$work/new"
(cd "$work/new" && "$build/transfix" 3 45 /O </dev/null >/dev/null 2>&1) || CannotRun "the copy on a local folder fails"
# Waits until records 1 to N of USERS.INF in FOLDER are as the copy leaves
# them: the copy has got past them (each run and record reaches the server
# before its locks go) and waits at record N + 1.
AwaitCopiedUpTo() {  # folder N seconds [copied-board, default $work/new]
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    perl -e '
      my ($dir, $new, $n) = @ARGV;
      my @b = map { open(my $h, "<", "$_/USERS.INF") or exit 1; binmode $h; read($h, my $x, 16 + 2 * 1024 * 1024); $x } ($dir, $new);
      my ($tpa, $rec) = unpack("x10 v V", $b[1]);
      my $cut = 16 + 34 * $tpa + $n * $rec;
      exit(substr($b[0], 0, $cut) eq substr($b[1], 0, $cut) ? 0 : 1);' "$1" "${4:-$work/new}" "$2" && return 0
    sleep 0.1
  done
  return 1
}

# B holds record N of its board (through B's mount) while A's copy 3 -> 45
# (through A's) gets to it: back when records 1 to N - 1 are copied on the
# brick and the copy waits at N. The copy's screen and status are in
# $work/copy-NAME, B's holder is $holder, released by touching
# $work/stop-NAME.
HoldWhileCopying() {  # name folder-through-A folder-through-B brick-folder N [copied-board]
  "$build/nodesim" "$3" hold "$5" --seconds 0 --stop-file "$work/stop-$1" >"$work/hold-$1" 2>&1 &
  children+=($!)
  holder=$!
  AwaitLine "$work/hold-$1" locked 20 || Fail "$1: B did not get record $5"
  Transfix "$2" "$work/copy-$1" 3 45
  AwaitCopiedUpTo "$4" $(($5 - 1)) 30 "${6:-}" || Fail "$1: the copy did not get to record $(($5 - 1))"
}

# Every record wholly as before or wholly as copied: against $work/old and
# $work/new, or another such pair.
Whole() {  # folder [old-board new-board]
  perl -e '
    my ($dir, $old, $new) = @ARGV;
    for my $f ("USERS", "USERS.INF") {
      my @b = map { local $/; open(my $h, "<", "$_/$f") or die "$_/$f: $!"; binmode $h; scalar <$h> } ($dir, $old, $new);
      my $size = 400;
      my $start = 0;
      if ($f eq "USERS.INF") { my ($tpa, $rec) = unpack("x10 v V", $b[1]); $start = 16 + 34 * $tpa; $size = $rec; }
      die "$f: length differs\n" if length($b[0]) != length($b[1]);
      die "$f: header differs\n" if substr($b[0], 0, $start) ne substr($b[1], 0, $start);
      my ($old_n, $new_n, $same_n) = (0, 0, 0);
      for (my $at = $start; $at < length($b[0]); $at += $size) {
        my $r = substr($b[0], $at, $size);
        my ($is_new, $is_old) = ($r eq substr($b[2], $at, $size), $r eq substr($b[1], $at, $size));
        die "$f: the record at byte $at is torn\n" unless $is_new || $is_old;
        $same_n++ if $is_new && $is_old;
        $new_n++ if $is_new && !$is_old;
        $old_n++ if $is_old && !$is_new;
      }
      print "$f: $new_n records new, $old_n old, $same_n the same either way; ";
    }' "$1" "${2:-$work/old}" "${3:-$work/new}"
}
LockCheck() {  # folder-A folder-B name
  mkdir -p "$1"
  "$build/lockcheck" "$2" --timeout 30 >"$work/lc-$3-B" 2>&1 &
  local other=$!
  children+=($other)
  "$build/lockcheck" "$1" --timeout 30 >"$work/lc-$3-A" 2>&1
  echo $? >"$work/lc-$3-A.status"
  wait $other
  echo $? >"$work/lc-$3-B.status"
}

# The round trips of a copy on a mount, and of the per-record floor (the
# same locks, one pread and one pwrite per record and file), for a LAN's
# round trip that these namespaces cannot add (no netem here): the lock,
# read, write and sync calls each run, counted with strace on a board of
# 2,000 users (3 -> 7 /O), each one a request to the server; the time each
# takes here, and what they imply at 0.5 ms and 2 ms. A figure, reported
# and not checked.
g++ -O2 -std=c++20 -o "$work/copy_floor" "$here/../../bench/copy_floor.cpp" 2>/dev/null || rm -f "$work/copy_floor"
RoundTrips() {  # engine folder-on-a-mount
  local b t calls seconds out=""
  for b in tfx tfx-traced floor floor-traced; do MakeBoard "$2/$b" 2000; done
  [ -x "$work/copy_floor" ] && command -v strace >/dev/null || { echo "  $1: round trips: not counted (no strace or compiler)"; return; }
  for t in tfx floor; do
    local run=("$build/transfix" 3 7 /O)
    [ $t = floor ] && run=("$work/copy_floor" USERS.INF USERS 3 7)
    seconds=$(cd "$2/$t" && TIMEFORMAT=%R && { time "${run[@]}" </dev/null >/dev/null 2>&1; } 2>&1)
    # Through a delayed link the time is what is measured; the count is
    # the same as without.
    [ -n "${CLUSTER_DELAY_MS:-}" ] && { out+=" ${t/tfx/transfix}: ${seconds} s;"; continue; }
    (cd "$2/$t-traced" && strace -f -qq -o "$work/strace-$t" -e trace=fcntl,pread64,pwrite64,fdatasync,fsync \
      "${run[@]}" </dev/null >/dev/null 2>&1)
    calls=$(awk '/F_OFD_SETLK|F_SETLK|pread64\(|pwrite64\(|fdatasync\(|fsync\(/ { n++ } END { print n + 0 }' "$work/strace-$t")
    out+=" ${t/tfx/transfix}: $calls round trips, ${seconds} s here, $(awk -v c=$calls -v s=$seconds \
      'BEGIN { printf "%.2f s at 0.5 ms, %.2f s at 2 ms", s + c * 0.0005, s + c * 0.002 }');"
  done
  echo "  $1: 2,000 users 3 -> 7 /O${CLUSTER_DELAY_MS:+ through the delayed link}:$out"
}

for part in ${CLUSTER_PARTS:-gluster replica ceph}; do
  [ -f "$here/$part.sh" ] || CannotRun "no part $part (gluster, replica, ceph)"
  source "$here/$part.sh"
done

if [ $failures -gt 0 ]; then
  echo "cluster: $passes passed, $failures failed"
  echo "cluster test: $failures check(s) FAILED"
  [ $known -gt 0 ] && echo "cluster test: $known known fault(s), printed above"
  for f in "$work"/copy* "$work"/second3 "$work"/restore3; do [ -f "$f" ] && { echo "--- $f"; tail -5 "$f"; }; done
  exit 1
fi
[ $known -gt 0 ] && echo "cluster test: $known known fault(s), printed above"
echo "cluster test: every check passed"
echo "cluster: $passes passed, 0 failed"
