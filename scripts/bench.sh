#!/usr/bin/env bash
# The speed of every kind of run, each beside `cat` of the files it reads:
#
#   scripts/bench.sh [build-dir]          (default build-bench)
#
# Builds the Release programs in the build directory, makes boards of 1k, 16k
# and 65k users (every user with a door record, some with comments; 4 FILDIR
# entries a user, at most 65535) and two where 1 caller in 8 shares one name
# key, then prints one table. Each row is one kind of run on one board:
#   median   wall time of the run, the median of BENCH_REPEATS (default 11)
#            runs; 3 runs when one takes over half a second
#   cat      the median of `cat` of the files the run reads, timed in the same
#            rounds, so both see the same cache and the same load
#   ratio    median / cat
#   syscalls what `strace -c -f` counts for one more run
#   idle CPU the CPU share of a door waiting at a prompt, and of one waiting
#            for a file another process holds (their own rows, last)
# kestrowa-report reads every file of the board but KW.LOG (the boards have
# none); its memory at each size is printed after the table.
# Then the load case: LOAD_NODES (default 30) nodes logging random callers
# of a board of 1000 on at once, for LOAD_SECONDS (default 10), beside an
# UPGRADE every 500 ms, each log-on timed by itself (tools/logonload_main.cpp),
# on all CPUs: first each node one log-on after another, then the same nodes
# starting LOAD_RATE (default 1000) log-ons a second in all, a load two
# builds can be compared at; LOAD_REPEATS (default 1) times. BENCH_CASES=load
# runs only it. Linux shares the CPU between sessions (autogroups) before
# processes, so on a machine that other sessions keep busy the thirty nodes
# get one session's share; LOAD_NICE=-10 (root) weights the load case's own
# session as a board's machine would weight its nodes.
# A door run (L, U, D) is the last user's, or the last of the callers who
# share a key: both indexes are scanned to their end. It reads KW.CFG, KW.IDX,
# KW.USR and KW.CMT (the caller's one USERS.DAT record is left out of its cat,
# which would otherwise flatter the ratio). UPGRADE and UPSTAT rewrite their
# files, so those are put back before every run, outside the time.
#
# Runs are pinned to two CPUs (BENCH_CPUS, default the last two) and have no
# terminal: keys come from /dev/null or a file, and speed 0 makes them local.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeats=${BENCH_REPEATS:-11}
jobs=${BENCH_JOBS:-6}
cpu_count=$(nproc)
last_cpu=$((cpu_count - 1))
cpus=${BENCH_CPUS:-$((last_cpu > 0 ? last_cpu - 1 : 0)),$last_cpu}

if ! command -v strace > /dev/null || [ ! -x /usr/bin/time ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq strace time
fi

echo "== Building Release in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKW_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target kestrowa upstat benchboard kestrowa-report logonload \
  > /dev/null
cases=${BENCH_CASES:-all}

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A caller_number caller_name

# make_board NAME USERS [benchboard options]: a board in $work/NAME, MBBS
# files in MAIN, the door and its files in DOOR, KW.CFG made by the door's
# own CFG dialogue for the MBBS directory C:\MAIN\ (drive C: is the board's
# directory) and two local nodes.
make_board() {
  local name=$1 users=$2
  shift 2
  local root="$work/$name"
  mkdir -p "$root/MAIN" "$root/DOOR" "$root/PRISTINE"
  cp "$build/kestrowa" "$build/upstat" samples/KWCONFIG.TXT "$root/DOOR/"
  local line
  line=$("$build/benchboard" "$@" "$users" "$root/MAIN" "$root/DOOR")
  # The dialogue checks the MBBS directory, so it comes after the board.
  local ctrl_y=$'\x19' cr=$'\r'
  printf '%s' "${ctrl_y}C:\\MAIN\\${cr}${ctrl_y}Bench${cr}N${ctrl_y}2${cr}00S" |
    KESTROWA_DRIVE_C="$root" "$root/DOOR/kestrowa" CFG > "$root/cfg.log" ||
    { echo "CFG of board $name failed:" >&2; tail -5 "$root/cfg.log" >&2; exit 1; }
  line=${line#caller }
  caller_number[$name]=${line%% *}
  caller_name[$name]=${line#* }
  cp "$root/DOOR/KW.USR" "$root/MAIN/USERS.DAT" "$root/PRISTINE/"
}

now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# restore BOARD FILES...: puts rewritten files back as the board was made.
restore() {
  local root="$work/$1" file
  shift
  for file in "$@"; do cp "$root/PRISTINE/$(basename "$file")" "$root/$file"; done
}

# load_case: the busy board, printed as the driver reports it.
load_case() {
  echo "== The load case" >&2
  make_board load 1000
  local i load_driver
  load_driver=$(cd "$build" && pwd)/logonload
  for ((i = 1; i <= ${LOAD_REPEATS:-1}; ++i)); do
    (
      cd "$work/load/DOOR"
      export KESTROWA_DRIVE_C="$work/load"
      local rate
      for rate in 0 "${LOAD_RATE:-1000}"; do
        # A session of its own, so its autogroup's share of the CPU is its
        # own, weighted by LOAD_NICE when set.
        setsid -w sh -c '[ -z "$0" ] || echo "$0" > /proc/self/autogroup || exit 1; exec "$@"' \
          "${LOAD_NICE:-}" "$load_driver" --nodes "${LOAD_NODES:-30}" --rate "$rate" \
          --seconds "${LOAD_SECONDS:-10}" --upgrade-every-ms 500 ./kestrowa ../MAIN/USERS.DAT ||
          exit 1
      done
    ) || { echo "the load case: a run failed" >&2; exit 1; }
    restore load DOOR/KW.USR MAIN/USERS.DAT
    rm -f "$work/load/DOOR/KW.LOG"
  done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
if [ "$cases" = load ]; then
  load_case
  exit 0
fi

printf '| %-26s | %9s | %8s | %6s | %8s | %8s |\n' run "median ms" "cat ms" ratio syscalls "idle CPU"
printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..28})" ----------- ---------- -------- \
  ---------- ----------

# row LABEL BOARD "CAT FILES" "RESTORED FILES" KEYS-FILE COMMAND...: times
# COMMAND, run in the board's DOOR directory with drive C: mapped to the
# board, and prints its row. Files are relative to the board directory.
# ROW_IDLE, when set, fills the idle CPU column.
row() {
  local label=$1 board=$2 cat_files=$3 restored=$4 keys=$5
  shift 5
  local root="$work/$board" t0 t1 runs
  local -a files=() rewritten=() run_us=() cat_us=()
  read -r -a files <<< "$cat_files"
  read -r -a rewritten <<< "$restored"
  files=("${files[@]/#/$root/}")
  (
    cd "$root/DOOR"
    export KESTROWA_DRIVE_C="$root"
    # One run to warm the cache and settle what a first run changes.
    restore "$board" "${rewritten[@]}"
    t0=$(now_us)
    "$@" < "$keys" > /dev/null 2>&1 || { echo "$label: the run failed" >&2; exit 1; }
    t1=$(now_us)
    runs=$repeats
    ((t1 - t0 < 500000)) || runs=3
    for ((i = 0; i < runs; ++i)); do
      restore "$board" "${rewritten[@]}"
      t0=$(now_us)
      "$@" < "$keys" > /dev/null 2>&1
      t1=$(now_us)
      run_us+=($((t1 - t0)))
      t0=$(now_us)
      cat "${files[@]}" > /dev/null
      t1=$(now_us)
      cat_us+=($((t1 - t0)))
    done
    restore "$board" "${rewritten[@]}"
    strace -c -f -o "$work/strace.txt" "$@" < "$keys" > /dev/null 2>&1
    local calls run cat
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
    run=$(printf '%s\n' "${run_us[@]}" | median)
    cat=$(printf '%s\n' "${cat_us[@]}" | median)
    awk -v l="$label" -v r="$run" -v c="$cat" -v s="$calls" -v i="${ROW_IDLE:--}" 'BEGIN {
      printf "| %-26s | %9.2f | %8.2f | %6.2f | %8d | %8s |\n", l, r / 1000, c / 1000, r / c, s, i }'
  )
}

echo "== Making the boards" >&2
make_board 1k 1024
make_board 16k 16383 --files 65535
make_board 65k 65535
make_board 16k-shared 16383 --shared-key-every 8
make_board 65k-shared 65535 --shared-key-every 8

taskset -cp "$cpus" $$ > /dev/null 2>&1 || true
door_files="DOOR/KW.CFG DOOR/KW.IDX DOOR/KW.USR DOOR/KW.CMT"
upgrade_files="DOOR/KW.CFG DOOR/KW.USR DOOR/KW.CMT MAIN/USERS.IDX MAIN/USERS.DAT"
printf 'C:\\MAIN\\\r\r' > "$work/upstat-keys"

for board in 1k 16k 65k; do
  for mode in L U D; do
    row "$mode last user, $board" "$board" "$door_files" "" /dev/null \
      ./kestrowa "$mode" "${caller_number[$board]}" 1 0 "${caller_name[$board]}" GAME.ZIP
  done
done
for board in 16k-shared 65k-shared; do
  row "L shared key, ${board%-shared}" "$board" "$door_files" "" /dev/null \
    ./kestrowa L "${caller_number[$board]}" 1 0 "${caller_name[$board]}"
done
for board in 1k 16k 65k 16k-shared; do
  row "UPGRADE, $board" "$board" "$upgrade_files" "DOOR/KW.USR" /dev/null ./kestrowa UPGRADE
done
report_program="$(cd "$build" && pwd)/kestrowa-report"
report_files="DOOR/KW.CFG DOOR/KW.IDX DOOR/KW.USR DOOR/KW.CMT MAIN/USERS.IDX MAIN/USERS.DAT"
for board in 1k 16k 65k; do
  row "kestrowa-report, $board" "$board" "$report_files" "" /dev/null \
    "$report_program" --html "$work/report.html" --bulletin "$work/bulletin.ans"
done
# 65535 FILDIR entries. The board's bytesUploaded are not FILDIR's sums, so
# the first row rewrites every record; the second finds them up to date, as a
# board where UPSTAT runs now and then mostly is.
row "UPSTAT 16k, all totals new" 16k "MAIN/FILDIR MAIN/USERS.DAT" "MAIN/USERS.DAT" \
  "$work/upstat-keys" ./upstat
row "UPSTAT 16k, up to date" 16k "MAIN/FILDIR MAIN/USERS.DAT" "" "$work/upstat-keys" ./upstat

# The caller's line (scripts/measure_line_speed.sh, measure_idle.sh): the
# system calls of the sample board's L run with the caller on a socket line,
# and a door waiting at a prompt on one for BENCH_IDLE_SECONDS (default 30),
# its system calls a second and its CPU share.
line=$(scripts/measure_line_speed.sh "$build")
line_calls=$(awk '/^system calls in all/ { print $NF }' <<< "$line")
idle=$(scripts/measure_idle.sh "${BENCH_IDLE_SECONDS:-30}" "$build")
idle_share=$(awk '/^idle ratio/ { gsub(/[(]/, "", $(NF-3)); print $(NF-3) }' <<< "$idle")
idle_calls=$(awk '/^idle system calls/ { print $4 "/s" }' <<< "$idle")
# A log-on waiting for KW.USR that another process holds
# (scripts/measure_held_wait.sh), for BENCH_IDLE_SECONDS too.
held=$(scripts/measure_held_wait.sh "${BENCH_IDLE_SECONDS:-30}" "$build")
held_share=$(awk '/^held wait ratio/ { gsub(/[(]/, "", $(NF-3)); print $(NF-3) }' <<< "$held")
held_calls=$(awk '/^held wait system calls/ { print $5 "/s" }' <<< "$held")
printf '| %-26s | %9s | %8s | %6s | %8s | %8s |\n' "L on a socket line, sample" - - - \
  "$line_calls" - "waiting at a prompt, line" - - - "${idle_calls:--}" "$idle_share" \
  "waiting for a held file" - - - "${held_calls:--}" "$held_share"

# The report's memory: what it keeps grows with the callers by a small
# fixed record each, so the peak grows with the board by that much a caller.
# The peak counts the page cache's pages of the hold of USERS.DAT it has
# mapped, 2 MB on the 65k board and the whole 1 MB file on the 1k one.
declare -A report_rss
for board in 1k 65k; do
  report_rss[$board]=$(cd "$work/$board/DOOR" && KESTROWA_DRIVE_C="$work/$board" /usr/bin/time -f %M \
    "$report_program" --html "$work/report.html" 2>&1 > /dev/null | tail -1)
done
awk -v a="${report_rss[1k]}" -v b="${report_rss[65k]}" 'BEGIN {
  printf "kestrowa-report peak memory: %d KB at 1k callers, %d KB at 65k: %.0f bytes a caller more\n",
    a, b, (b - a) * 1024 / (65535 - 1024) }'
# Other work on the machine shows in every wall time; say how much there was.
echo "CPUs $cpus of $cpu_count; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# The load case has thirty nodes: on every CPU, not the two above.
taskset -cp "0-$last_cpu" $$ > /dev/null 2>&1 || true
load_case
