#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp, Clang with
# AddressSanitizer and UndefinedBehaviorSanitizer) in a build directory of
# their own and runs each one for a bounded time from its seed corpus in
# fuzz/<name>/. Any finding - a crash, a sanitizer report, a failed property,
# a leak, an input that takes too long - fails the script; the input that
# found it is kept and its path printed, to run again with
#   <build>/fuzz/<name>_fuzz <input>
#
#   scripts/fuzz.sh [seconds per target] [build directory]
#
# Defaults: 20 seconds, build-fuzz. New inputs the runs find go to a
# corpus in the build directory, never into the repository's seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${2:-build-fuzz}
mkdir -p "$build"
# Absolute paths: a target that works on files enters a scratch directory.
build=$(cd "$build" && pwd)

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_FUZZ=ON \
  -DKW_BUILD_TESTS=OFF > /dev/null
targets=()
for source in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" > /dev/null

# A sanitizer report ends the input as a crash, so libFuzzer keeps it.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1

failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus=$build/fuzz/corpus/$name
  artifacts=$build/fuzz/findings/$name
  seeds=$PWD/fuzz/$name
  mkdir -p "$corpus" "$artifacts"
  log=$build/fuzz/$name.log
  echo "== $target: $seconds s"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -2 || true
  else
    failed+=("$target")
    grep -E 'ERROR|property failed|runtime error|SUMMARY|Test unit written' "$log" | head -20
    echo "   full log: $log"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran clean for $seconds s each"
