#!/usr/bin/env bash
# Measures UPSTAT on a large BBS: a FILDIR of 65535 entries and a USERS.DAT of
# 16383 users. Compares its wall time with `cat` of the same two files (warm
# cache, same run) and prints the ratio.
#   scripts/measure_upstat.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
upstat="$build/upstat"
[ -x "$upstat" ] || { echo "no $upstat; build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import random, struct, sys
work = sys.argv[1]
users, entries = 16383, 65535
rnd = random.Random(1996)
with open(f"{work}/USERS.DAT", "wb") as f:
    for n in range(users):
        record = bytearray(rnd.randbytes(1024))
        name = f"USER {n}".encode()
        record[0] = len(name)
        record[1:1 + len(name)] = name
        f.write(record)
with open(f"{work}/FILDIR", "wb") as f:
    for n in range(entries):
        record = bytearray(rnd.randbytes(256))
        record[0] = 1 if n % 10 else 0
        struct.pack_into("<ihH", record, 0x79, rnd.randrange(1, 50_000),
                         rnd.randrange(users), 1 if n % 7 == 0 else 0)
        struct.pack_into("<h", record, 0x86, -1 if n % 7 == 0 else 0)
        f.write(record)
PY

now() { date +%s%N; }
cat "$work/USERS.DAT" "$work/FILDIR" > /dev/null  # warm the cache for both

start=$(now)
cat "$work/USERS.DAT" "$work/FILDIR" > /dev/null
cat_ns=$(( $(now) - start ))

start=$(now)
printf '%s\r\r' "$work" | "$upstat" > "$work/out.txt"
upstat_ns=$(( $(now) - start ))

grep -q "Update completed" "$work/out.txt" || { echo "upstat did not complete:" >&2; cat "$work/out.txt" >&2; exit 1; }
grep -E "^(A total|not counting|SysOp has|Users have)" "$work/out.txt" | tr -d "\r"
awk -v c="$cat_ns" -v u="$upstat_ns" 'BEGIN {
  printf "cat: %.1f ms   upstat: %.1f ms   ratio upstat/cat: %.1f\n", c / 1e6, u / 1e6, u / c }'
