#!/usr/bin/env bash
# The copy and the per-record floor on GlusterFS and CephFS with a LAN's
# round trip between client A and the server: tests/cluster/run.sh with
# client A's link through a VDE hub and wirefilter (CLUSTER_DELAY_MS each
# way, whole milliseconds; default 1, a round trip of about 2 ms), only the
# round-trip measurements of each engine. Root; needs the cluster packages
# and vde-switch and vde-wirefilter.
# Usage: bench/cluster_round_trip.sh BUILD_DIR [DELAY_MS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
CLUSTER_DELAY_MS=${2:-1} CLUSTER_PARTS="gluster ceph" exec bash "$here/../tests/cluster/run.sh" "${1:?usage: cluster_round_trip.sh BUILD_DIR [DELAY_MS]}"
