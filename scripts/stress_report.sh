# shellcheck shell=bash
# Sourced by scripts/stress.sh and scripts/cluster.sh: what a run of the
# stress end-to-end test comes to.
#
# stress_report NAME STATUS LOG SEED: prints the test's figures (its
# "stress:" lines) from LOG, and when it failed, or did not run at all (a
# filter that matches no test passes without a run), says so under NAME with
# the seed and the first failures, or the log's end when there are none to
# show. Returns STATUS, or 1 when the test did not run.
stress_report() {
  local name=$1 status=$2 log=$3 seed=$4
  grep '^stress:' "$log" || true
  if [ "$status" -eq 0 ] && ! grep -q '^stress:' "$log"; then
    echo "$name: the stress test did not run"
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "$name: FAILED (seed $seed); the first failures:"
    grep -A4 -E '^(Failed|Expected)' "$log" | head -60 || true
    grep -q '^stress:' "$log" || tail -20 "$log"
  fi
  return "$status"
}
