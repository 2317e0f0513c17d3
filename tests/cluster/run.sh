#!/usr/bin/env bash
# The board on a distributed file system: a GlusterFS volume on one brick in
# a temporary folder, mounted twice, by two clients A and B that live in
# network namespaces of their own (as two machines would), joined to the
# server's namespace by a bridge. Every address is inside namespaces this
# script makes. Two volumes: one with GlusterFS's default settings, one with
# the client caches off and mounted with direct-io-mode=enable.
#
# It shows, and prints as it goes:
#  1. a copy through A while a node on B rewrites records (nodesim): no
#     update of B's lost, checked on the brick's own files;
#  2. on the default volume, B's updates while A's copy waits at a record B
#     holds: none lost (TRANSFIX drops its cached pages under each lock);
#  3. a second transfix, and a restoreflags, through B while a run holds the
#     board through A: status 28 and no file changed;
#  4. the brick killed while a copy waits part-way: a non-zero status with
#     its message, and every record wholly old or wholly new, on the brick
#     and through the mount once the brick is back;
#  5. transfix-lockcheck: the no-cache volume safe, the default one not,
#     with its explanation;
#  6. client A cut off from the server (nftables drop in its namespace)
#     while a copy waits: it ends with a message, within the volume's ping
#     time-out (5 s) and the board's lock retries (20 s).
# It cleans up every mount, volume, namespace and process it started.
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
sock=$work/glusterd.socket
mounts=()
children=()
failures=0
passes=0

Gluster() { nsenter --net=/run/netns/$ns_server gluster --mode=script --glusterd-sock="$sock" "$@"; }

Cleanup() {
  local pid m
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null; done
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  if [ -f "$work/glusterd.pid" ]; then
    for v in vdef vnc; do Gluster volume stop "$v" force >/dev/null 2>&1; Gluster volume delete "$v" >/dev/null 2>&1; done
    kill "$(cat "$work/glusterd.pid")" 2>/dev/null
  fi
  # Brick processes that outlived the volume stop (they run in our
  # namespace and name our work folder).
  for pid in $(pgrep -f "glusterfsd.*$work" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  for n in $ns_a $ns_b $ns_server; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$work" "/var/lib/glusterd-$tag"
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

# --- glusterd, with its state in our folder, and the two volumes -----------
mkdir -p "$work/state" "$work/brick-def" "$work/brick-nc" "$work/A" "$work/B" "$work/Anc" "$work/Bnc"
sed -e "s#option working-directory .*#option working-directory $work/state\n    option glusterd-sockfile $sock#" \
  /etc/glusterfs/glusterd.vol >"$work/glusterd.vol"
nsenter --net=/run/netns/$ns_server glusterd -f "$work/glusterd.vol" -p "$work/glusterd.pid" \
  -l "$work/glusterd.log" || CannotRun "glusterd does not start (see its log)"
for _ in $(seq 50); do Gluster volume list >/dev/null 2>&1 && break; sleep 0.2; done
Gluster volume create vdef $server:$work/brick-def force >/dev/null || CannotRun "cannot create a volume"
Gluster volume create vnc $server:$work/brick-nc force >/dev/null || CannotRun "cannot create a volume"
for option in performance.quick-read performance.io-cache performance.read-ahead performance.stat-prefetch \
  performance.write-behind performance.open-behind performance.readdir-ahead performance.nl-cache; do
  Gluster volume set vnc $option off >/dev/null || CannotRun "cannot set $option on the no-cache volume"
done
# A client cut off from the server gives up after 5 seconds (check 6).
Gluster volume set vnc network.ping-timeout 5 >/dev/null || CannotRun "cannot set the ping time-out"
Gluster volume start vdef >/dev/null && Gluster volume start vnc >/dev/null || CannotRun "cannot start the volumes"

Mount() {  # namespace volume folder [options]
  local options=log-file=$work/mount-$(basename "$3").log${4:+,$4}
  for _ in $(seq 25); do
    if nsenter --net=/run/netns/$1 mount -t glusterfs -o "$options" $server:/$2 "$3" 2>/dev/null; then
      mounts+=("$3")
      return 0
    fi
    sleep 0.2
  done
  return 1
}
Mount $ns_a vdef "$work/A" && Mount $ns_b vdef "$work/B" || CannotRun "cannot mount the default volume (FUSE?)"
Mount $ns_a vnc "$work/Anc" direct-io-mode=enable && Mount $ns_b vnc "$work/Bnc" direct-io-mode=enable \
  || CannotRun "cannot mount the no-cache volume"
echo "cluster test: GlusterFS $(glusterd --version | head -1 | awk '{print $2}'), volumes vdef (default)" \
  "and vnc (caches off, direct-io-mode=enable), clients A and B in namespaces $ns_a and $ns_b"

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
}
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
AwaitCopiedUpTo() {  # folder N seconds
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    perl -e '
      my ($dir, $new, $n) = @ARGV;
      my @b = map { open(my $h, "<", "$_/USERS.INF") or exit 1; binmode $h; read($h, my $x, 16 + 2 * 1024 * 1024); $x } ($dir, $new);
      my ($tpa, $rec) = unpack("x10 v V", $b[1]);
      my $cut = 16 + 34 * $tpa + $n * $rec;
      exit(substr($b[0], 0, $cut) eq substr($b[1], 0, $cut) ? 0 : 1);' "$1" "$work/new" "$2" && return 0
    sleep 0.1
  done
  return 1
}

# B holds record N of its board (through B's mount) while A's copy 3 -> 45
# (through A's) gets to it: back when records 1 to N - 1 are copied on the
# brick and the copy waits at N. The copy's screen and status are in
# $work/copy-NAME, B's holder is $holder, released by touching
# $work/stop-NAME.
HoldWhileCopying() {  # name folder-through-A folder-through-B brick-folder N
  "$build/nodesim" "$3" hold "$5" --seconds 0 --stop-file "$work/stop-$1" >"$work/hold-$1" 2>&1 &
  children+=($!)
  holder=$!
  AwaitLine "$work/hold-$1" locked 20 || Fail "$1: B did not get record $5"
  Transfix "$2" "$work/copy-$1" 3 45
  AwaitCopiedUpTo "$4" $(($5 - 1)) 30 || Fail "$1: the copy did not get to record $(($5 - 1))"
}

# --- 1. a copy through A while a node on B rewrites records ------------------
MakeBoard "$work/Anc/one" 5000
"$build/nodesim" "$work/Bnc/one" hammer --seconds 60 --stop-file "$work/stop1" >"$work/hammer1" 2>&1 &
children+=($!)
hammer=$!
AwaitLine "$work/hammer1" running 20
Transfix "$work/Anc/one" "$work/copy1" 3 45
AwaitFile "$work/copy1.status" 60
Transfix "$work/Anc/one" "$work/copy1b" 45 3
AwaitFile "$work/copy1b.status" 60
touch "$work/stop1"
wait $hammer
echo "  copies 3 -> 45 and 45 -> 3 through A: status $(Status "$work/copy1") and $(Status "$work/copy1b");" \
  "B's node: $(tail -1 "$work/hammer1")"
echo "  on the brick: $(perl "$here/lost_updates.pl" "$work/brick-nc/one" <"$work/hammer1")"
Check "1. a copy through A while B rewrites records: both copies end 0" \
  test "$(Status "$work/copy1")$(Status "$work/copy1b")" = 00
Check "1. no update of B's lost, on the brick's own files" \
  Quiet perl "$here/lost_updates.pl" "$work/brick-nc/one" <"$work/hammer1"

# --- 2. B's updates while A waits at B's record, on the default volume -------
MakeBoard "$work/A/two" 5000
HoldWhileCopying two "$work/A/two" "$work/B/two" "$work/brick-def/two" 1501
"$build/nodesim" "$work/B/two" hammer --first 1502 --last 1834 --seconds 2 >"$work/hammer2" 2>&1
touch "$work/stop-two"
wait $holder
AwaitFile "$work/copy-two.status" 60
echo "  copy 3 -> 45 through A on the default volume, waiting at record 1501 that B held: status $(Status "$work/copy-two");" \
  "B's node: $(tail -1 "$work/hammer2")"
echo "  on the brick: $(perl "$here/lost_updates.pl" "$work/brick-def/two" <"$work/hammer2")"
copied2=no
Copied "$work/brick-def/two" && copied2=yes
Check "2. the copy that waited at B's record ends 0 and copied every record" \
  test "$(Status "$work/copy-two") $copied2" = "0 yes"
Check "2. none of B's 333 updates made meanwhile lost (default volume)" \
  Quiet perl "$here/lost_updates.pl" "$work/brick-def/two" <"$work/hammer2"

# --- 3. a second run and a restore through B while A's run holds the board ---
MakeBoard "$work/Anc/three" 5000
HoldWhileCopying three "$work/Anc/three" "$work/Bnc/three" "$work/brick-nc/three" 2500
before=$(cd "$work/brick-nc/three" && ls | sort && md5sum USERS USERS.INF)
(cd "$work/Bnc/three" && timeout 60 "$build/transfix" 3 45 </dev/null >"$work/second3" 2>&1)
second=$?
"$build/restoreflags" "$work/Bnc/three" --backup 0 --conf 45 >"$work/restore3" 2>&1
restore=$?
after=$(cd "$work/brick-nc/three" && ls | sort && md5sum USERS USERS.INF)
touch "$work/stop-three"
wait $holder
AwaitFile "$work/copy-three.status" 60
echo "  while A's run waited at record 2500: transfix through B status $second, restoreflags through B status $restore"
said3=no
grep -q 'Another TRANSFIX is already working on this board.' "$work/second3" && said3=yes
Check "3. a second transfix through B ends 28 with its message" test "$second $said3" = "28 yes"
Check "3. restoreflags through B ends 28" test $restore = 28
Check "3. neither changed a file on the brick" test "$before" = "$after"
Check "3. A's run then ends 0" test "$(Status "$work/copy-three")" = 0

# --- 4. the brick killed while a copy waits part-way --------------------------
MakeBoard "$work/Anc/four" 5000
HoldWhileCopying four "$work/Anc/four" "$work/Bnc/four" "$work/brick-nc/four" 3001
brick=$(pgrep -f "glusterfsd.*$work/brick-nc" | head -1)
kill -9 "$brick"
AwaitFile "$work/copy-four.status" 90
kill "$holder" 2>/dev/null
wait $holder 2>/dev/null
status4=$(Status "$work/copy-four")
# The screen is 80 columns wide: the message may go on in the next row.
message4=$(tr -d '\r\n' <"$work/copy-four" | grep -o 'Error encountered: .*Returning to Board' | sed 's/Returning to Board$//')
echo "  brick killed while the copy waited at record 3001: status $status4, \"$message4\""
failed4=no
[ "$status4" != 0 ] && [ "$status4" != none ] && [ -n "$message4" ] && failed4=yes
Check "4. the copy ends with a non-zero status and its message" test $failed4 = yes
Whole() {  # folder: every record wholly as before or wholly as copied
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
    }' "$1" "$work/old" "$work/new"
}
echo "  on the brick: $(Whole "$work/brick-nc/four" 2>&1)"
Check "4. every record on the brick wholly old or wholly new" Quiet Whole "$work/brick-nc/four"
# glusterd may not have noticed the brick's end yet: it is started until a
# new brick process is there.
for _ in $(seq 60); do
  Gluster volume start vnc force >/dev/null 2>&1
  restarted=$(pgrep -f "glusterfsd.*$work/brick-nc" | head -1)
  [ -n "$restarted" ] && [ "$restarted" != "$brick" ] && break
  sleep 0.5
done
for _ in $(seq 100); do [ -r "$work/Anc/four/USERS" ] && cmp -s "$work/Anc/four/USERS" "$work/brick-nc/four/USERS" && break; sleep 0.2; done
echo "  through mount A, the brick back: $(Whole "$work/Anc/four" 2>&1)"
Check "4. the same through the mount once the brick is back" Quiet Whole "$work/Anc/four"

# --- 5. transfix-lockcheck on both volumes -------------------------------------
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
LockCheck "$work/Anc/five" "$work/Bnc/five" nc
LockCheck "$work/A/five" "$work/B/five" def
echo "  lockcheck, no-cache volume: $(tail -1 "$work/lc-nc-A")"
echo "  lockcheck, default volume: $(tail -1 "$work/lc-def-A")"
Check "5. lockcheck finds the no-cache volume safe, from both ends" \
  test "$(cat "$work/lc-nc-A.status")$(cat "$work/lc-nc-B.status")" = 00
explained5=0
for end in A B; do
  grep -q "NOT SAFE: locks are shared but data is cached: on GlusterFS mount with direct-io-mode=enable" \
    "$work/lc-def-$end" && explained5=$((explained5 + 1))
done
Check "5. lockcheck finds the default volume not safe, from both ends, and says the data is cached" \
  test "$(cat "$work/lc-def-A.status")$(cat "$work/lc-def-B.status") $explained5" = "11 2"
Check "5. lockcheck leaves no file of its own" \
  test -z "$(find "$work/brick-nc/five" "$work/brick-def/five" -mindepth 1)"

# --- 6. client A cut off from the server while a copy waits -------------------
MakeBoard "$work/Anc/six" 5000
HoldWhileCopying six "$work/Anc/six" "$work/Bnc/six" "$work/brick-nc/six" 2001
cut_at=$SECONDS
nsenter --net=/run/netns/$ns_a nft -f - <<'RULES'
table inet transfix_cut {
  chain out { type filter hook output priority 0; policy drop; }
  chain in { type filter hook input priority 0; policy drop; }
}
RULES
AwaitFile "$work/copy-six.status" 120
took=$((SECONDS - cut_at))
nsenter --net=/run/netns/$ns_a nft delete table inet transfix_cut
touch "$work/stop-six"
wait $holder
status6=$(Status "$work/copy-six")
message6=$(tr -d '\r\n' <"$work/copy-six" | grep -o 'Error encountered: .*Returning to Board' | sed 's/Returning to Board$//')
echo "  A cut off (nftables drop) while its copy waited at record 2001: status $status6 after ${took} s, \"$message6\""
ended6=no
[ "$status6" != 0 ] && [ "$status6" != none ] && [ -n "$message6" ] && [ "$took" -le 60 ] && ended6=yes
Check "6. a client cut off ends with a message and a non-zero status within the ping time-out and the retries" \
  test $ended6 = yes

if [ $failures -gt 0 ]; then
  echo "cluster: $passes passed, $failures failed"
  echo "cluster test: $failures check(s) FAILED"
  for f in "$work"/copy* "$work"/second3 "$work"/restore3; do [ -f "$f" ] && { echo "--- $f"; tail -5 "$f"; }; done
  exit 1
fi
echo "cluster test: every check passed"
echo "cluster: $passes passed, 0 failed"
