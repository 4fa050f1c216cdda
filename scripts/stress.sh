#!/usr/bin/env bash
# The door under the load of a busy board: the stress end-to-end test with
# larger numbers. Every node runs the built door (and UPGRADE and UPSTAT
# now and then) against one BBS directory at once; afterwards every file is
# checked against what was done. A second run kills one run in
# KW_STRESS_KILL_ONE_IN (default 2) at a random moment within
# KW_STRESS_KILL_LATEST_US microseconds (default 6000) of its start, and
# checks that every file is still whole and sound.
#
#   scripts/stress.sh [nodes] [runs per node] [seed] [build directory]
#
# Defaults: 30 nodes, 1000 runs each, a random seed (printed, so a failure
# can be run again with the same plan), the build directory "build". Prints
# the figures - runs by kind, time, failed runs, faults found in the files
# and how many records were checked - and the first failures; exits 1 when
# anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stress_report.sh
nodes=${1:-30}
runs=${2:-1000}
seed=${3:-$((RANDOM * 32768 + RANDOM))}
build=${4:-build}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target e2e_tests kestrowa upstat > /dev/null

# Every node's run holds a few pipes and a socket in this process; many
# nodes need more descriptors than a small default allows.
ulimit -n 4096 2> /dev/null || true

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
KW_BUILD_DIR=$(cd "$build" && pwd) KW_STRESS_NODES=$nodes KW_STRESS_RUNS=$runs \
  KW_STRESS_SEED=$seed "$build/e2e_tests" --gtest_filter='StressE2eTest.*' > "$log" 2>&1 ||
  status=$?

stress_report stress "$status" "$log" "$seed" || status=$?
exit "$status"
