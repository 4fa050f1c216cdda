#!/usr/bin/env bash
# What a door costs while it waits at a prompt, and how fast its screens go
# out: builds the idle_cost tool and runs it with the caller on one end of a
# socket pair (KESTROWA_LINE=fd:N), the other end held by this script.
#
#   scripts/measure_idle.sh [seconds] [build directory]
#
# 1. A PromptHotKey that nobody answers for `seconds` (default 60): CPU
#    seconds per wall second.
# 2. With strace installed, the same for 10 seconds under `strace -c -f`: the
#    system calls a second a waiting door makes.
# 3. 2000 bytes written to the caller: the time taken, and a check that the
#    peer received every byte.
# A build directory already configured keeps its build type.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target idle_cost > /dev/null

/usr/bin/python3 - "$build/idle_cost" "$seconds" <<'PY'
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

tool, seconds = sys.argv[1], sys.argv[2]


def run(arguments, prefix=()):
    """Runs the tool with a socket caller; returns (its report, bytes the caller got)."""
    door, caller = socket.socketpair()
    received = bytearray()

    def read_all():
        while True:
            chunk = caller.recv(65536)
            if not chunk:
                return
            received.extend(chunk)

    reader = threading.Thread(target=read_all, daemon=True)
    reader.start()
    env = dict(os.environ, KESTROWA_LINE="fd:%d" % door.fileno())
    with open(os.devnull, "rb") as keys, open(os.devnull, "wb") as screen:
        done = subprocess.run(list(prefix) + [tool] + arguments, pass_fds=[door.fileno()], env=env,
                              stdin=keys, stdout=screen, stderr=subprocess.PIPE, check=False)
    door.close()
    reader.join(timeout=5)
    caller.close()
    report = done.stderr.decode(errors="replace").strip()
    if done.returncode != 0:
        sys.exit("idle_cost %s failed (%d): %s" % (" ".join(arguments), done.returncode, report))
    return report, bytes(received)


report, _ = run([seconds])
print(report)
ratio = float(re.search(r"= ([0-9.]+) CPU s per wall s", report).group(1))
print("idle ratio: %.5f CPU seconds per wall second (%.3f%% of one core)" % (ratio, ratio * 100))

if shutil.which("strace"):
    table = tempfile.NamedTemporaryFile(prefix="kw-idle-strace.", delete=False).name
    report, _ = run(["10"], ("strace", "-c", "-f", "-o", table))
    wall = float(re.search(r"over ([0-9.]+) wall s", report).group(1))
    total = [int(line.split()[3]) for line in open(table) if line.split()[-1:] == ["total"]]
    os.unlink(table)
    print("idle system calls: %.1f a second (strace -c -f over %.1f s)" % (total[0] / wall, wall))

report, received = run(["--send", "2000"])
print(report)
expected = bytes(ord("A") + i % 26 for i in range(2000))
if received != expected:
    sys.exit("send: the caller got %d bytes, not the 2000 sent" % len(received))
print("send: the caller received all 2000 bytes intact")
PY
