# Sourced by run.sh: a replica-3 GlusterFS volume, one brick on each of three
# brick hosts H1..H3, each a network namespace of its own on the bridge with
# a glusterd of its own (in a mount namespace of its own too, so that the
# three keep their run and state folders apart). The client caches are off
# and A and B mount it with direct-io-mode=enable, as the README says for a
# board.
#
# It shows, and prints as it goes: a copy of 20,000 users through A waits at
# a record that B holds; meanwhile H2's brick is killed and a second transfix
# through B is refused with 28; once B lets go the copy goes on through the
# other two bricks and ends 0; every record is exact on H1's and H3's
# bricks and, once H2's brick is back and healed, on all three.

r_hosts=()
for i in 1 2 3; do
  r_hosts+=("${tag}h$i")
  namespaces+=("${tag}h$i")
done
RHost() { echo "${server%.1}.$((10 + $1))"; }  # brick host N's address
RGluster() {  # host-number args...: the gluster command against that host's glusterd
  nsenter --net=/run/netns/${tag}h$1 gluster --mode=script --glusterd-sock="$work/r$1/glusterd.socket" "${@:2}"
}
ReplicaStop() {
  local i
  RGluster 1 volume stop rv force >/dev/null 2>&1
  RGluster 1 volume delete rv >/dev/null 2>&1
  for i in 1 2 3; do
    [ -f "$work/r$i/glusterd.pid" ] && kill "$(cat "$work/r$i/glusterd.pid")" 2>/dev/null
  done
  for pid in $(pgrep -f "glusterfs.*$work/r[123]/" 2>/dev/null); do kill "$pid" 2>/dev/null; done
}
cleanups+=("ReplicaStop")

for i in 1 2 3; do
  n=${tag}h$i
  ip netns add $n || CannotRun "cannot make network namespaces"
  ip link add v$n netns $ns_server type veth peer name eth0 netns $n || CannotRun "cannot make veth pairs"
  ip -n $ns_server link set v$n master br0 up
  ip -n $n addr add "$(RHost $i)/24" dev eth0
  ip -n $n link set eth0 up
  ip -n $n link set lo up
  mkdir -p "$work/r$i/state" "$work/r$i/run" "$work/r$i/brick"
  sed -e "s#option working-directory .*#option working-directory $work/r$i/state\n    option glusterd-sockfile $work/r$i/glusterd.socket#" \
    /etc/glusterfs/glusterd.vol >"$work/r$i/glusterd.vol"
  nsenter --net=/run/netns/$n unshare --mount --propagation private sh -c \
    'mount --bind "$1/run" /run/gluster && exec glusterd -f "$1/glusterd.vol" -p "$1/glusterd.pid" -l "$1/glusterd.log"' \
    sh "$work/r$i" || CannotRun "glusterd does not start on brick host $i (see its log)"
done
for i in 1 2 3; do
  for _ in $(seq 50); do RGluster $i volume list >/dev/null 2>&1 && break; sleep 0.2; done
done
RGluster 1 peer probe "$(RHost 2)" >/dev/null && RGluster 1 peer probe "$(RHost 3)" >/dev/null \
  || CannotRun "the brick hosts do not join"
for _ in $(seq 50); do
  [ "$(RGluster 1 pool list 2>/dev/null | grep -c Connected)" = 3 ] && break
  sleep 0.2
done
for _ in $(seq 25); do
  RGluster 1 volume create rv replica 3 "$(RHost 1):$work/r1/brick" "$(RHost 2):$work/r2/brick" \
    "$(RHost 3):$work/r3/brick" force >/dev/null 2>&1 && break
  sleep 0.4
done
for option in performance.quick-read performance.io-cache performance.read-ahead performance.stat-prefetch \
  performance.write-behind performance.open-behind performance.readdir-ahead performance.nl-cache; do
  RGluster 1 volume set rv $option off >/dev/null || CannotRun "cannot set $option on the replicated volume"
done
RGluster 1 volume start rv >/dev/null || CannotRun "cannot start the replicated volume"
RMount() {  # namespace folder
  mkdir -p "$2"
  for _ in $(seq 25); do
    if nsenter --net=/run/netns/$1 mount -t glusterfs -o "log-file=$work/mount-$(basename "$2").log,direct-io-mode=enable" \
      "$(RHost 1):/rv" "$2" 2>/dev/null; then
      mounts+=("$2")
      return 0
    fi
    sleep 0.2
  done
  return 1
}
RMount $ns_a "$work/rA" && RMount $ns_b "$work/rB" || CannotRun "cannot mount the replicated volume"
echo "cluster test: GlusterFS replica 3 (volume rv, caches off, direct-io-mode=enable), bricks on hosts" \
  "$(RHost 1), $(RHost 2) and $(RHost 3)"

# The same board of 20,000 users as made and as copied, on a local folder.
MakeBoard "$work/old20" 20000
cp -r "$work/old20" "$work/new20"
(cd "$work/new20" && "$build/transfix" 3 45 /O </dev/null >/dev/null 2>&1) || CannotRun "the copy on a local folder fails"
Exact() {  # board-folder: USERS and USERS.INF byte for byte as the copy leaves them
  cmp -s "$1/USERS" "$work/new20/USERS" && cmp -s "$1/USERS.INF" "$work/new20/USERS.INF"
}

MakeBoard "$work/rA/one" 20000
HoldWhileCopying r-one "$work/rA/one" "$work/rB/one" "$work/r1/brick/one" 10001 "$work/new20"
brick2=$(pgrep -f "glusterfsd.*$work/r2/brick" | head -1)
kill -9 "$brick2"
(cd "$work/rB/one" && timeout 60 "$build/transfix" 3 45 </dev/null >"$work/r-second" 2>&1)
second=$?
# B holds the record a while longer with H2's brick gone.
sleep 2
touch "$work/stop-r-one"
wait $holder
AwaitFile "$work/copy-r-one.status" 90
echo "  replica 3: H2's brick killed while the copy of 20,000 users waited at record 10001 that B held:" \
  "status $(Status "$work/copy-r-one"); a second transfix through B meanwhile: status $second"
Check "R. the copy goes on through the other two bricks and ends 0" test "$(Status "$work/copy-r-one")" = 0
Check "R. a second transfix through B, while the copy waited, ends 28" \
  test "$second $(grep -q 'Another TRANSFIX is already working on this board.' "$work/r-second" && echo yes)" = "28 yes"
Check "R. every record exact on the live bricks (H1 and H3)" \
  eval 'Exact "$work/r1/brick/one" && Exact "$work/r3/brick/one"'
before_heal=behind
Exact "$work/r2/brick/one" && before_heal="exact already"
# H2's brick started again, then healed from the other two.
for _ in $(seq 60); do
  RGluster 1 volume start rv force >/dev/null 2>&1
  restarted=$(pgrep -f "glusterfsd.*$work/r2/brick" | head -1)
  [ -n "$restarted" ] && [ "$restarted" != "$brick2" ] && break
  sleep 0.5
done
heal_at=$SECONDS
healed=no
while [ $((SECONDS - heal_at)) -lt 60 ]; do
  RGluster 1 volume heal rv >/dev/null 2>&1
  Exact "$work/r2/brick/one" && { healed=yes; break; }
  sleep 1
done
echo "  replica 3: H2's brick $before_heal before the heal; back and healed: $healed after $((SECONDS - heal_at)) s"
Check "R. once healed every record exact on all three bricks" \
  eval 'Exact "$work/r1/brick/one" && Exact "$work/r2/brick/one" && Exact "$work/r3/brick/one"'
