# Sourced by run.sh: GlusterFS on one brick in a temporary folder, mounted
# by clients A and B. Two volumes: one with GlusterFS's default settings,
# one with the client caches off and mounted with direct-io-mode=enable.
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

sock=$work/glusterd.socket
Gluster() { nsenter --net=/run/netns/$ns_server gluster --mode=script --glusterd-sock="$sock" "$@"; }
cleanups+=("GlusterStop")
GlusterStop() {
  local v
  if [ -f "$work/glusterd.pid" ]; then
    for v in vdef vnc; do Gluster volume stop "$v" force >/dev/null 2>&1; Gluster volume delete "$v" >/dev/null 2>&1; done
    kill "$(cat "$work/glusterd.pid")" 2>/dev/null
  fi
  # Brick processes that outlived the volume stop (they run in our
  # namespace and name our work folder).
  for pid in $(pgrep -f "glusterfsd.*$work/brick-" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  rm -rf "/var/lib/glusterd-$tag"
}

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

RoundTrips "GlusterFS, caches off" "$work/Anc/rt"
[ -n "${CLUSTER_DELAY_MS:-}" ] && return 0  # only the round trips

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

