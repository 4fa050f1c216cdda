#!/usr/bin/env bash
# The demo: builds the programs, makes a sample BBS under ./demo with a handful
# of callers in different states, configures the door by answering its CFG
# dialogue, freezes one caller and makes another immune through the door's own
# user editor, and runs a log-on for one caller on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(cmake g++ make libgtest-dev libgmock-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

echo "== Building"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc)" --target kestrowa upstat kestrowa-makebbs kestrowa-node > /dev/null

demo="$root/demo"
bbs="$demo/bbs"
rm -rf "$demo"
export KESTROWA_DRIVE_C="$bbs"
scripts/demo_board.sh build "$demo"

echo
echo "== Kari Nordmann logs on (a local run: what the caller would see)"
"$bbs/DOOR/kestrowa" L 2 1 0 "Kari Nordmann" < /dev/null

cat <<TXT

The sample BBS is in demo/bbs. Try the other callers the same way (set
KESTROWA_DRIVE_C=$bbs first):

  demo/bbs/DOOR/kestrowa L 1 1 0 "Ola Nordmann"      # gets open access
  demo/bbs/DOOR/kestrowa L 3 1 0 "Per Poengløs"      # loses his download access
  demo/bbs/DOOR/kestrowa L 4 1 0 "Nina Nykommer"     # first day, no resumè
  demo/bbs/DOOR/kestrowa L 5 1 0 "Trond Medhjelper"  # a CoSysOp
  demo/bbs/DOOR/kestrowa L 6 1 0 "Frode Frossen"     # frozen
  demo/bbs/DOOR/kestrowa L 7 1 0 "Ida Immun"         # immune to the ordinary rules
  demo/bbs/DOOR/kestrowa U 2 1 0 "Kari Nordmann" GAME.ZIP   # after an upload

The interactive run, with its menu and screens (as an ordinary caller, then as
the SysOp, who also gets the user report and the user editor):

  demo/bbs/DOOR/kestrowa R 2 1 0 "Kari Nordmann"
  demo/bbs/DOOR/kestrowa R 0 1 0 "Sysop"

Upload statistics: demo/bbs/DOOR/upstat, answering C:\\MAIN\\ twice.

Calling the sample BBS with telnet: kestrowa-node, a small front end for
trying the door, takes the calls and runs the door for each caller on a
node of its own (the sample BBS has two), with the caller's connection as
the door's line. Start it in one terminal (Ctrl-C stops it):

  KESTROWA_DRIVE_C=$bbs build/kestrowa-node --door demo/bbs/DOOR -- \\
      demo/bbs/DOOR/kestrowa R 1 %O 38400 'Ola Nordmann'

(every caller gets the record the command line names, so give it an
ordinary caller's, never the SysOp's record 0), and call from another:

  telnet 127.0.0.1 2323
TXT
