#!/usr/bin/env bash
# What the caller's line costs the door, on a socket line (KESTROWA_LINE=fd:N):
#
#   scripts/measure_line_speed.sh [build directory]     (default build)
#
# 1. linespeed: a screen sent through the PC machine and the UART model the
#    way the driver sends it, raw and under telnet, and a large transfer; then
#    how soon a key from the caller ends a wait.
# 2. An L run of the sample board's Kari Nordmann with the caller on a socket
#    pair, under `strace -c -f`: the system calls in all, the writes to the
#    line, the failed reads, the polls, and how many reads the caller needed.
# 3. A front end on a Unix socket that reads nothing until the door is done:
#    the door sends 8000 bytes and must end on its own (before, each byte took
#    a socket buffer slot and the door stalled after a few hundred bytes until
#    the reader read).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target linespeed idle_cost kestrowa kestrowa-makebbs > /dev/null
if ! command -v strace > /dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq strace
fi

echo "== linespeed"
"$build/linespeed" 2000
"$build/linespeed" 2000 telnet
"$build/linespeed" 200000

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
bbs="$work/bbs"
mkdir -p "$bbs/DOOR" "$bbs/MAIN"
export KESTROWA_DRIVE_C="$bbs"
"$build/kestrowa-makebbs" tools/sample_bbs.txt "$bbs/MAIN" > /dev/null
cp "$build/kestrowa" samples/KWCONFIG.TXT "$bbs/DOOR/"
# CFG: create the door files, MBBS in C:\MAIN\, no hardware flow, two nodes
# on COM1.
ctrl_y=$'\x19'
cr=$'\r'
printf '%s' "YYY${ctrl_y}C:\\MAIN\\${cr}${ctrl_y}Line${cr}N${ctrl_y}2${cr}11S" |
  "$bbs/DOOR/kestrowa" CFG > "$work/cfg.log"

/usr/bin/python3 - "$bbs/DOOR/kestrowa" "$build/idle_cost" "$work" <<'PY'
import os
import re
import socket
import subprocess
import sys
import threading
import time

door_program, idle_cost, work = sys.argv[1], sys.argv[2], sys.argv[3]


def strace_counts(path):
    """{syscall: (calls, errors)} and the total from an strace -c table."""
    counts, total = {}, 0
    for line in open(path):
        fields = line.split()
        if len(fields) >= 5 and fields[-1] == "total":
            total = int(fields[3])
        elif len(fields) >= 5 and re.match(r"^[0-9.]+$", fields[0]):
            calls = int(fields[3])
            errors = int(fields[4]) if len(fields) == 6 else 0
            counts[fields[-1]] = (calls, errors)
    return counts, total


print("== An L run on a socket line (strace -c -f)")
door, caller = socket.socketpair()
received, reads = bytearray(), [0]


def read_all():
    while True:
        chunk = caller.recv(65536)
        if not chunk:
            return
        reads[0] += 1
        received.extend(chunk)


reader = threading.Thread(target=read_all, daemon=True)
reader.start()
table = os.path.join(work, "strace.txt")
env = dict(os.environ, KESTROWA_LINE="fd:%d" % door.fileno())
with open(os.devnull, "rb") as keys, open(os.devnull, "wb") as screen:
    run = subprocess.run(["strace", "-c", "-f", "-o", table, door_program, "L", "2", "1",
                          "19200", "Kari Nordmann"], pass_fds=[door.fileno()], env=env,
                         stdin=keys, stdout=screen, stderr=subprocess.PIPE, check=False)
door.close()
reader.join(timeout=10)
caller.close()
if run.returncode != 0:
    sys.exit("the L run failed (%d): %s" % (run.returncode, run.stderr.decode(errors="replace")))
counts, total = strace_counts(table)
get = lambda name: counts.get(name, (0, 0))
print("system calls in all: %d" % total)
print("writes to the line:  %d (sendto), %d bytes; the caller read them in %d reads"
      % (get("sendto")[0], len(received), reads[0]))
print("failed reads:        %d (recvfrom)" % get("recvfrom")[1])
print("polls:               %d" % get("poll")[0])

print("== A Unix socket front end that reads only once the door is done")
door, caller = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
env = dict(os.environ, KESTROWA_LINE="fd:%d" % door.fileno())
start = time.monotonic()
with open(os.devnull, "rb") as keys, open(os.devnull, "wb") as screen:
    try:
        done = subprocess.run([idle_cost, "--send", "8000"], pass_fds=[door.fileno()], env=env,
                              stdin=keys, stdout=screen, stderr=subprocess.PIPE, timeout=20,
                              check=False)
        ended = "ended by itself after %.0f ms" % ((time.monotonic() - start) * 1000)
    except subprocess.TimeoutExpired:
        ended = "STALLED: still waiting for the reader after 20 s"
door.close()
late = bytearray()
while True:
    chunk = caller.recv(65536)
    if not chunk:
        break
    late.extend(chunk)
caller.close()
expected = bytes(ord("A") + i % 26 for i in range(8000))
print("the door %s; the reader then got %d of 8000 bytes%s"
      % (ended, len(late), " intact" if bytes(late) == expected else ""))
PY
