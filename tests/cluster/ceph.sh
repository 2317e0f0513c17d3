# Sourced by run.sh: CephFS on a cluster of one node in the server's
# namespace (a monitor, a manager, one OSD on memstore and a metadata
# server, auth off, pools of one copy), every file of it under $work/ceph.
# Clients A and B mount it with ceph-fuse, each twice: with its defaults and
# with --fuse_disable_pagecache=true; a fifth mount in the server's namespace
# (page cache off, mounted afresh) is the fresh read the checks judge from.
#
# It shows, and prints as it goes:
#  1. a copy through A (defaults) while a node on B (page cache off)
#     rewrites records: no update lost, judged on the fresh mount and by the
#     node's own count of stale reads, and the copy's records all there;
#  2. a second transfix through B while A's run holds the board: status 28;
#  3. transfix-lockcheck: NOT SAFE on the default mounts, SAFE with the
#     page cache off;
#  4. the metadata server killed while a copy waits part-way and started
#     again: the copy ends with a message and a non-zero status within a
#     bound, or completes once the server is back; either way every record
#     wholly old or wholly new;
#  5. client A cut off from the server (nftables drop) while a copy waits:
#     a message and a non-zero status within the board's lock retries;
#  6. the metadata server stopped for good while two copies wait: one told
#     to stop (SIGTERM) writes its stop line and ends with 143 at once, the
#     other writes its message at the end of the board's retry window and
#     ends with 18; once the server is back, the stopped run's marker is
#     there and the next run finishes the copy.
# In 5 and 6 the lock call that the server never answers waits in a child
# of the run, in the kernel's wait for a FUSE request that no signal ends;
# the run itself ends, and the child when the server answers or the
# connection is aborted.

ceph_dir=$work/ceph
Ceph() { nsenter --net=/run/netns/$ns_server timeout 30 ceph -c "$ceph_dir/ceph.conf" "$@"; }
CephDaemon() {  # program id [options]: started in the server's namespace
  nsenter --net=/run/netns/$ns_server "$1" -c "$ceph_dir/ceph.conf" -i "$2" "${@:3}"
}
CephPid() { cat "$ceph_dir/run/$1.pid" 2>/dev/null; }
CephStop() {
  local pid name m dev
  # The clients' FUSE connections are aborted first: a request that a
  # client has taken and its servers never answer would keep the process
  # that made it (and the unmount) waiting for ever. Then the clients and
  # the daemons.
  mountpoint -q /sys/fs/fuse/connections || mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null
  for m in "$work"/ceph-?*; do
    dev=$(awk -v m="$m" '$5 == m { split($3, d, ":"); print d[2] }' /proc/self/mountinfo)
    [ -n "$dev" ] && echo 1 >"/sys/fs/fuse/connections/$dev/abort" 2>/dev/null
  done
  for name in client.a client.b client.ap client.bp client.s mds.a osd.0 mgr.x mon.a; do
    pid=$(CephPid $name)
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  done
  for m in "$work"/ceph-?*; do umount -l "$m" 2>/dev/null; done
}
cleanups+=("CephStop")

mkdir -p "$ceph_dir"/{mon,osd,mds,mgr,run,log}
ceph_fsid=$(cat /proc/sys/kernel/random/uuid)
cat >"$ceph_dir/ceph.conf" <<CONF
[global]
fsid = $ceph_fsid
mon host = $server
public network = ${server%.1}.0/24
auth cluster required = none
auth service required = none
auth client required = none
auth allow insecure global id reclaim = true
keyring = /dev/null
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
mon allow pool size one = true
mon warn on pool no redundancy = false
osd crush chooseleaf type = 0
osd objectstore = memstore
memstore device bytes = 1073741824
ms bind ipv6 = false
mgr initial modules =
run dir = $ceph_dir/run
admin socket = $ceph_dir/run/\$name.asok
pid file = $ceph_dir/run/\$name.pid
log file = $ceph_dir/log/\$name.log
mon cluster log file = $ceph_dir/log/cluster.log
mon data = $ceph_dir/mon/\$name
osd data = $ceph_dir/osd/\$name
mds data = $ceph_dir/mds/\$name
mds reconnect timeout = 15
mgr data = $ceph_dir/mgr/\$name
CONF
ceph_started=$SECONDS
monmaptool --create --add a "$server" --fsid "$ceph_fsid" "$ceph_dir/monmap" >/dev/null \
  && CephDaemon ceph-mon a --mkfs --monmap "$ceph_dir/monmap" && CephDaemon ceph-mon a \
  && CephDaemon ceph-mgr x || CannotRun "the Ceph monitor or manager does not start (see $ceph_dir/log)"
ceph_osd_uuid=$(cat /proc/sys/kernel/random/uuid)
ceph_osd=$(Ceph osd new "$ceph_osd_uuid") && mkdir -p "$ceph_dir/osd/osd.$ceph_osd" \
  && CephDaemon ceph-osd "$ceph_osd" --mkfs --osd-uuid "$ceph_osd_uuid" >/dev/null 2>&1 \
  && CephDaemon ceph-osd "$ceph_osd" 2>>"$ceph_dir/log/osd-start" || CannotRun "the Ceph OSD does not start"
Ceph osd pool create tfdata 8 >/dev/null 2>&1 && Ceph osd pool create tfmeta 8 >/dev/null 2>&1 \
  && Ceph fs new tf tfmeta tfdata >/dev/null 2>&1 || CannotRun "cannot make the Ceph file system"
mkdir -p "$ceph_dir/mds/mds.a"
CephDaemon ceph-mds a >/dev/null || CannotRun "the Ceph metadata server does not start"
CephMdsActive() {  # seconds
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    Ceph mds stat 2>/dev/null | grep -q 'up:active' && return 0
    sleep 0.3
  done
  return 1
}
CephMdsActive 90 || CannotRun "the Ceph metadata server does not become active"

CephMount() {  # namespace name folder [options]
  mkdir -p "$3"
  for _ in $(seq 30); do
    if nsenter --net=/run/netns/$1 ceph-fuse -c "$ceph_dir/ceph.conf" -n "client.$2" --client_fs=tf "$3" \
      "${@:4}" >>"$ceph_dir/log/mount-$2" 2>&1; then
      mounts+=("$3")
      return 0
    fi
    sleep 0.5
  done
  return 1
}
CephMount $ns_a a "$work/ceph-A" && CephMount $ns_b b "$work/ceph-B" \
  && CephMount $ns_a ap "$work/ceph-Ap" --fuse_disable_pagecache=true \
  && CephMount $ns_b bp "$work/ceph-Bp" --fuse_disable_pagecache=true \
  && CephMount $ns_server s "$work/ceph-S" --fuse_disable_pagecache=true \
  || CannotRun "cannot mount the Ceph file system with ceph-fuse"
echo "cluster test: CephFS $(ceph --version | awk '{print $3}'), up in $((SECONDS - ceph_started)) s;" \
  "ceph-fuse mounts through A and B, with their defaults and with --fuse_disable_pagecache=true"
cA=$work/ceph-A cB=$work/ceph-B cAp=$work/ceph-Ap cBp=$work/ceph-Bp cS=$work/ceph-S
RoundTrips "CephFS, ceph-fuse with the page cache off" "$cAp/rt"
[ -n "${CLUSTER_DELAY_MS:-}" ] && return 0  # only the round trips

# --- 1. a copy through A while a node on B rewrites records ------------------
MakeBoard "$cA/one" 5000
"$build/nodesim" "$cBp/one" hammer --seconds 60 --stop-file "$work/c-stop1" >"$work/c-hammer1" 2>&1 &
children+=($!)
hammer=$!
AwaitLine "$work/c-hammer1" running 20
Transfix "$cA/one" "$work/c-copy1" 3 45
AwaitFile "$work/c-copy1.status" 60
# The node goes on a while after the copy, so that a copy's write it undid
# would show below.
sleep 1
touch "$work/c-stop1"
wait $hammer
stale1=$(tail -1 "$work/c-hammer1" | awk '{ for (i = 1; i < NF; i++) if ($i == "stale") print $(i + 1) }')
echo "  CephFS: copy 3 -> 45 through A: status $(Status "$work/c-copy1"); B's node: $(tail -1 "$work/c-hammer1")"
echo "  CephFS: on a fresh mount: $(perl "$here/lost_updates.pl" "$cS/one" <"$work/c-hammer1")"
Check "C1. a copy through A while B rewrites records ends 0 and every record is copied (fresh mount)" \
  test "$(Status "$work/c-copy1") $(Copied "$cS/one" && echo yes)" = "0 yes"
Check "C1. no update of B's lost, on a fresh mount" Quiet perl "$here/lost_updates.pl" "$cS/one" <"$work/c-hammer1"
Check "C1. B's node never read a record other than it had written (its own count)" test "${stale1:-x}" = 0

# --- 2. a second run through B while A's run holds the board ----------------
MakeBoard "$cA/two" 5000
HoldWhileCopying c-two "$cA/two" "$cBp/two" "$cS/two" 2500
(cd "$cB/two" && timeout 60 "$build/transfix" 3 45 </dev/null >"$work/c-second2" 2>&1)
second=$?
touch "$work/stop-c-two"
wait $holder
AwaitFile "$work/copy-c-two.status" 60
echo "  CephFS: while A's run waited at record 2500: transfix through B status $second"
Check "C2. a second transfix through B ends 28 with its message" \
  test "$second $(grep -q 'Another TRANSFIX is already working on this board.' "$work/c-second2" && echo yes)" = "28 yes"
Check "C2. A's run then ends 0" test "$(Status "$work/copy-c-two")" = 0

# --- 3. transfix-lockcheck on both kinds of mount ----------------------------
LockCheck "$cAp/three" "$cBp/three" c-nopc
LockCheck "$cA/three" "$cB/three" c-def
echo "  CephFS: lockcheck, page cache off: $(tail -1 "$work/lc-c-nopc-A")"
echo "  CephFS: lockcheck, defaults: $(tail -1 "$work/lc-c-def-A")"
Check "C3. lockcheck finds the mounts with the page cache off safe, from both ends" \
  test "$(cat "$work/lc-c-nopc-A.status")$(cat "$work/lc-c-nopc-B.status")" = 00
Check "C3. lockcheck finds the default mounts not safe, from both ends" \
  test "$(cat "$work/lc-c-def-A.status")$(cat "$work/lc-c-def-B.status")" = 11
said3=0
for end in A B; do
  grep -q "(fuse.ceph-fuse (CephFS through ceph-fuse))" "$work/lc-c-def-$end" \
    && grep -q "^TRANSFIX itself is safe here (it drops the cache at each lock)" "$work/lc-c-def-$end" \
    && grep -q "the board's other programs read through the cache: NOT SAFE until every ceph-fuse client runs with fuse_disable_pagecache=true" \
      "$work/lc-c-def-$end" && said3=$((said3 + 1))
done
Check "C3. on the default mounts lockcheck names ceph-fuse, says TRANSFIX is safe and names fuse_disable_pagecache for the others" \
  test $said3 = 2
Check "C3. lockcheck leaves no file of its own" test -z "$(find "$cS/three" -mindepth 1)"

# --- 4. the metadata server killed while a copy waits, and started again -----
MakeBoard "$cA/four" 5000
HoldWhileCopying c-four "$cA/four" "$cBp/four" "$cS/four" 3001
kill -9 "$(CephPid mds.a)"
sleep 3
touch "$work/stop-c-four"
CephDaemon ceph-mds a >/dev/null || Fail "C4. the metadata server does not start again"
mds_back=$SECONDS
CephMdsActive 90
AwaitFile "$work/copy-c-four.status" 90
wait $holder 2>/dev/null
status4=$(Status "$work/copy-c-four")
message4=$(tr -d '\r\n' <"$work/copy-c-four" | grep -o 'Error encountered: .*Returning to Board' | sed 's/Returning to Board$//')
echo "  CephFS: metadata server killed for 3 s while the copy waited at record 3001:" \
  "status $status4 $((SECONDS - mds_back)) s after it was back${message4:+, \"$message4\"}"
ended4=no
[ "$status4" = 0 ] && Copied "$cS/four" && ended4=yes
[ "$status4" != 0 ] && [ "$status4" != none ] && [ -n "$message4" ] && ended4=yes
Check "C4. the copy completes once the server is back, or ends with a message and a non-zero status" test $ended4 = yes
echo "  CephFS: on a fresh mount: $(Whole "$cS/four" 2>&1)"
Check "C4. every record wholly old or wholly new" Quiet Whole "$cS/four"

# --- 5. client A cut off from the server while a copy waits ------------------
MakeBoard "$cAp/five" 5000
HoldWhileCopying c-five "$cAp/five" "$cBp/five" "$cS/five" 2001
copier5=$copier
cut_at=$SECONDS
nsenter --net=/run/netns/$ns_a nft -f - <<'RULES'
table inet transfix_cut {
  chain out { type filter hook output priority 0; policy drop; }
  chain in { type filter hook input priority 0; policy drop; }
}
RULES
for _ in $(seq 45); do
  [ -s "$work/copy-c-five.status" ] || grep -aq 'did not answer\|Error encountered' "$work/copy-c-five" && break
  sleep 1
done
took=$((SECONDS - cut_at))
AwaitFile "$work/copy-c-five.status" 5
nsenter --net=/run/netns/$ns_a nft delete table inet transfix_cut
touch "$work/stop-c-five"
wait $holder
status5=$(Status "$work/copy-c-five")
message5=$(tr -d '\r\n' <"$work/copy-c-five" \
  | grep -ao 'Error encountered: .*Returning to Board\|The file system did not answer a lock request on [^ ]* for [0-9]* seconds\.' | head -1)
echo "  CephFS: A cut off (nftables drop) while its copy waited at record 2001: status $status5 after ${took} s," \
  "\"$message5\"$([ "$status5" = none ] && echo "; the process: $(ProcessState "$(TransfixPid "$copier5")")")"
Check "C5. a client cut off writes its message within the board's retries" test "$((took <= 45)) ${message5:+yes}" = "1 yes"
Check "C5. a client cut off ends with a non-zero status within the board's retries" \
  test "$status5" != 0 -a "$status5" != none

# --- 6. the metadata server stopped for good while two copies wait -----------
# Through B, with the holders on the server's mount. The first copy is told
# to stop; the second waits out the board's retry window (mkboard's 20 s).
MakeBoard "$cBp/six" 5000
MakeBoard "$cBp/seven" 5000
HoldWhileCopying c-six "$cBp/six" "$cS/six" "$cS/six" 1001
copier6=$copier
HoldWhileCopying c-seven "$cBp/seven" "$cS/seven" "$cS/seven" 1001
copier7=$copier
kill -9 "$(CephPid mds.a)"
stopped_at=$SECONDS
sleep 3
transfix6=$(TransfixPid "$copier6")
termed_at=$SECONDS
kill -TERM "$transfix6"
AwaitFile "$work/copy-c-six.status" 10
took6=$((SECONDS - termed_at))
state6=$(ProcessState "$transfix6")
for _ in $(seq 45); do
  [ -s "$work/copy-c-seven.status" ] || grep -aq 'did not answer' "$work/copy-c-seven" && break
  sleep 1
done
took7=$((SECONDS - stopped_at))
AwaitFile "$work/copy-c-seven.status" 5
state7=
[ -s "$work/copy-c-seven.status" ] || state7=$(ProcessState "$(TransfixPid "$copier7")")
status6=$(Status "$work/copy-c-six")
status7=$(Status "$work/copy-c-seven")
line6=$(grep -ao 'Stopped by signal 15 (SIGTERM).' "$work/copy-c-six" | head -1)
line7=$(tr -d '\r\n' <"$work/copy-c-seven" | grep -ao 'The file system did not answer a lock request on [^ ]* for [0-9]* seconds\.' | head -1)
echo "  CephFS: metadata server stopped for good while two copies waited at record 1001:" \
  "SIGTERM 3 s later: status $status6 after ${took6} s, \"$line6\"${state6:+ (the process: $state6)};" \
  "the other: status $status7 ${took7} s after the stop, \"$line7\"${state7:+ (the process: $state7)}"
Check "C6. a copy told to stop while its lock call goes unanswered writes its stop line at once" test -n "$line6"
Check "C6. ... and ends at once with 143" test "$status6 $((took6 <= 10))" = "143 1"
Check "C6. a copy whose lock call goes unanswered writes its message at the end of the retry window" \
  test "$((took7 <= 45)) ${line7:+yes}" = "1 yes"
Check "C6. ... and ends with 18" test "$status7" = 18
# The server back: the marker of the stopped run is there, and the next run
# finishes the copy.
touch "$work/stop-c-six" "$work/stop-c-seven"
CephDaemon ceph-mds a >/dev/null
CephMdsActive 90
for _ in $(seq 100); do [ -r "$cBp/six/USERS" ] && break; sleep 0.2; done
AwaitFile "$work/copy-c-six.status" 20
AwaitFile "$work/copy-c-seven.status" 20
marker6=no
[ -f "$cBp/six/TRANSFIX.CPY" ] && marker6=yes
(cd "$cBp/six" && timeout 60 "$build/transfix" 3 45 </dev/null >"$work/c-again6" 2>&1)
again6=$?
echo "  CephFS: the server back: the two runs above ended with status $(Status "$work/copy-c-six")" \
  "and $(Status "$work/copy-c-seven"); the stopped run's marker there: $marker6; the next run: status $again6"
Check "C6. the stopped run left its marker and the next run finishes the copy" \
  test "$marker6 $again6 $(Copied "$cS/six" && echo yes)" = "yes 0 yes"
