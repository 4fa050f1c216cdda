#!/usr/bin/env bash
# What a door costs while it waits for a file another process holds: a log-on
# of the built door on a small board while this script holds KW.USR
# exclusively, as UPGRADE or another node would.
#
#   scripts/measure_held_wait.sh [seconds] [build directory]
#
# 1. Once the door stands queued for KW.USR (it shows in /proc/locks), the
#    file is held `seconds` more (default 30); the door's processor time over
#    that time (from /proc/PID/schedstat, in nanoseconds), per wall second.
# 2. With strace installed, the same for 10 seconds under `strace -c -f`: the
#    system calls a second a waiting door makes.
# Each time the file is then let go, and the run must end with exit code 0.
# A build directory already configured keeps its build type.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${2:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target kestrowa benchboard > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-held.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/MAIN" "$work/DOOR"
cp "$build/kestrowa" samples/KWCONFIG.TXT "$work/DOOR/"
"$build/benchboard" 100 "$work/MAIN" "$work/DOOR" > /dev/null
ctrl_y=$'\x19' cr=$'\r'
printf '%s' "${ctrl_y}C:\\MAIN\\${cr}${ctrl_y}Held${cr}N${ctrl_y}2${cr}00S" |
  KESTROWA_DRIVE_C="$work" "$work/DOOR/kestrowa" CFG > "$work/cfg.log" ||
  { echo "CFG failed:" >&2; tail -5 "$work/cfg.log" >&2; exit 1; }

KESTROWA_DRIVE_C="$work" /usr/bin/python3 - "$work/DOOR" "$seconds" <<'PY'
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

door, seconds = sys.argv[1], float(sys.argv[2])


def queued(inode):
    suffix = ":%d " % inode
    with open("/proc/locks") as locks:
        return any("-> FLOCK" in line and suffix in line for line in locks)


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as stat:
        return int(stat.read().split()[0])


def waiting_run(hold_seconds, prefix=()):
    """Holds KW.USR while a log-on waits for it; returns (CPU ns, wall s) of the hold."""
    held = open(os.path.join(door, "KW.USR"), "rb+")
    fcntl.flock(held, fcntl.LOCK_EX)
    with open(os.devnull, "rb") as keys, open(os.devnull, "wb") as screen:
        run = subprocess.Popen(list(prefix) + ["./kestrowa", "L", "5", "1", "0", "Caller"],
                               cwd=door, stdin=keys, stdout=screen, stderr=subprocess.STDOUT)
    # Under strace the door is the tracer's child; its own pid is found in /proc/locks' queue.
    deadline = time.monotonic() + 10
    while not queued(os.fstat(held.fileno()).st_ino):
        if time.monotonic() > deadline or run.poll() is not None:
            sys.exit("the door never waited for KW.USR")
        time.sleep(0.01)
    door_pid = run.pid
    if prefix:
        children = open("/proc/%d/task/%d/children" % (run.pid, run.pid)).read().split()
        door_pid = int(children[0])
    start_cpu, start_wall = cpu_ns(door_pid), time.monotonic()
    time.sleep(hold_seconds)
    used, wall = cpu_ns(door_pid) - start_cpu, time.monotonic() - start_wall
    held.close()
    if run.wait(timeout=30) != 0:
        sys.exit("the log-on ended with exit code %d once the file was free" % run.returncode)
    return used, wall


used, wall = waiting_run(seconds)
ratio = used / 1e9 / wall
print("held file: %.6f CPU s over %.1f wall s = %.6f CPU s per wall s" % (used / 1e9, wall, ratio))
print("held wait ratio: %.5f CPU seconds per wall second (%.4f%% of one core)" % (ratio, ratio * 100))

if shutil.which("strace"):
    table = tempfile.NamedTemporaryFile(prefix="kw-held-strace.", delete=False).name
    _, wall = waiting_run(10, ("strace", "-c", "-f", "-o", table))
    total = [int(line.split()[3]) for line in open(table) if line.split()[-1:] == ["total"]]
    os.unlink(table)
    print("held wait system calls: %.1f a second over the whole run (strace -c -f, %.1f s held)"
          % (total[0] / wall, wall))
PY
