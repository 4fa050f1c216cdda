#!/usr/bin/env bash
# How fast a screen reaches a caller on a socket line, and how soon a key from
# the caller ends a wait: builds the linespeed tool and runs it for a
# 2000-byte screen, raw and under telnet, and for a large transfer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target linespeed > /dev/null
"$build/linespeed" 2000
"$build/linespeed" 2000 telnet
"$build/linespeed" 200000
