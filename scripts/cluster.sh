#!/usr/bin/env bash
# A board across several machines, on one host: a GlusterFS volume on a brick
# in a temporary directory, mounted as several FUSE clients (each with caches
# of its own, as each host has), and the stress test's mix with its nodes
# split across the mounts. Every file is checked afterwards as
# scripts/stress.sh checks it; then the cost of a log-on through a mount is
# set beside `cat` of its files through the same mount.
#
#   scripts/cluster.sh [nodes] [runs per node] [seed] [build directory]
#
# Defaults: 8 nodes, 200 runs each, a random seed, the build directory
# "build". CLUSTER_MOUNTS (default 2) is the number of clients;
# CLUSTER_MOUNT_OPTIONS and CLUSTER_VOLUME_OPTIONS ("key=value ...", by
# default the settings docs/SEVERAL-MACHINES.md asks for; "" for GlusterFS's
# own defaults) change how they are mounted and how the volume is set. Must
# run as root.
# Everything is torn down at the end, whatever happened. Exits 0 when all
# was clean, 1 when anything failed, 2 when GlusterFS cannot run here
# (no FUSE, no glusterd): then it says why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stress_report.sh
nodes=${1:-8}
runs=${2:-200}
seed=${3:-$((RANDOM * 32768 + RANDOM))}
build=${4:-build}
mount_count=${CLUSTER_MOUNTS:-2}
mount_options=${CLUSTER_MOUNT_OPTIONS-}
# What the door needs of the volume (docs/SEVERAL-MACHINES.md): no client
# cache of contents or sizes that outlives a lock.
volume_options=${CLUSTER_VOLUME_OPTIONS-performance.quick-read=off performance.stat-prefetch=off \
performance.io-cache=off performance.read-ahead=off}
repeats=${CLUSTER_REPEATS:-11}

unavailable() {
  echo "cluster: skipped: $*"
  exit 2
}
[ "$(id -u)" -eq 0 ] || unavailable "mounting a volume needs root"
command -v glusterd > /dev/null || unavailable "glusterd is not installed (glusterfs-server)"
command -v mount.glusterfs > /dev/null || unavailable "mount.glusterfs is not installed (glusterfs-client)"
[ -c /dev/fuse ] || unavailable "/dev/fuse is missing"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target e2e_tests kestrowa upstat kestrowa-report benchboard > /dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-cluster.XXXXXX")
volume="kw$(basename "$work" | tr -dc 'a-zA-Z0-9')"
mounts=()
started_glusterd=""
teardown() {
  local mount
  for mount in "${mounts[@]}"; do
    umount "$mount" 2> /dev/null || umount -l "$mount" 2> /dev/null || true
  done
  if gluster volume info "$volume" > /dev/null 2>&1; then
    gluster --mode=script volume stop "$volume" force > /dev/null 2>&1 || true
    gluster --mode=script volume delete "$volume" > /dev/null 2>&1 || true
  fi
  [ -z "$started_glusterd" ] || kill "$started_glusterd" 2> /dev/null || true
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 1' INT TERM

# A glusterd already running (a SysOp's, another test's) is used and left.
if ! gluster --mode=script pool list > /dev/null 2>&1; then
  glusterd --no-daemon -l "$work/glusterd.log" &
  started_glusterd=$!
  for _ in $(seq 50); do
    gluster --mode=script pool list > /dev/null 2>&1 && break
    kill -0 "$started_glusterd" 2> /dev/null || unavailable "glusterd did not start ($work/glusterd.log)"
    sleep 0.2
  done
  gluster --mode=script pool list > /dev/null 2>&1 || unavailable "glusterd does not answer"
fi

mkdir -p "$work/brick"
gluster --mode=script volume create "$volume" "$(hostname):$work/brick" force > /dev/null ||
  unavailable "gluster could not create a volume"
for option in $volume_options; do
  gluster --mode=script volume set "$volume" "${option%%=*}" "${option#*=}" > /dev/null
done
gluster --mode=script volume start "$volume" > /dev/null || unavailable "the volume did not start"
for ((m = 1; m <= mount_count; ++m)); do
  mkdir -p "$work/mount$m"
  mount -t glusterfs ${mount_options:+-o "$mount_options"} "$(hostname):/$volume" \
    "$work/mount$m" || unavailable "the volume could not be mounted through FUSE"
  mounts+=("$work/mount$m")
done
echo "cluster: volume $volume, $mount_count mounts (${mount_options:-default options})," \
  "volume options: ${volume_options:-default}"

ulimit -n 4096 2> /dev/null || true
dirs=$(IFS=:; echo "${mounts[*]}")
status=0
KW_BUILD_DIR=$build KW_STRESS_NODES=$nodes KW_STRESS_RUNS=$runs KW_STRESS_SEED=$seed \
  KW_STRESS_DIRS=$dirs "$build/e2e_tests" --gtest_filter='StressE2eTest.*' \
  > "$work/stress.log" 2>&1 || status=$?
stress_report cluster "$status" "$work/stress.log" "$seed" || status=$?

# The cost of a log-on through a mount: a board of 1k users made through the
# first mount, the last user's L run through the second, beside `cat` of the
# door's files through the second.
board=${mounts[0]}/board
mkdir -p "$board/MAIN" "$board/DOOR"
cp "$build/kestrowa" samples/KWCONFIG.TXT "$board/DOOR/"
line=$("$build/benchboard" 1024 "$board/MAIN" "$board/DOOR")
line=${line#caller }
printf '%s' $'\x19C:\\MAIN\\\r\x19Cluster\rN\x192\r00S' |
  KESTROWA_DRIVE_C="$board" "$board/DOOR/kestrowa" CFG > "$work/cfg.log" ||
  { echo "cluster: CFG of the timing board failed"; status=1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
through=${mounts[$((mount_count > 1 ? 1 : 0))]}/board
run_us=() cat_us=()
(cd "$through/DOOR" && KESTROWA_DRIVE_C="$through" ./kestrowa L "${line%% *}" 1 0 "${line#* }" \
  < /dev/null > /dev/null 2>&1) || { echo "cluster: the timed log-on failed"; status=1; }
for ((i = 0; i < repeats; ++i)); do
  t0=$(now_us)
  (cd "$through/DOOR" && KESTROWA_DRIVE_C="$through" ./kestrowa L "${line%% *}" 1 0 "${line#* }" \
    < /dev/null > /dev/null 2>&1)
  t1=$(now_us)
  run_us+=($((t1 - t0)))
  t0=$(now_us)
  cat "$through"/DOOR/KW.{CFG,IDX,USR,CMT} > /dev/null
  t1=$(now_us)
  cat_us+=($((t1 - t0)))
done
run=$(printf '%s\n' "${run_us[@]}" | median)
cat=$(printf '%s\n' "${cat_us[@]}" | median)
awk -v r="$run" -v c="$cat" 'BEGIN {
  printf "cluster: L last user of 1k through a mount: %.2f ms, cat of its files %.2f ms, ratio %.2f\n",
    r / 1000, c / 1000, r / c }'
exit "$status"
