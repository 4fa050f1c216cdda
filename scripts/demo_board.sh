#!/usr/bin/env bash
# Makes the demo's sample BBS from built programs:
#
#   scripts/demo_board.sh <build-dir> <directory>
#
# <directory>/bbs gets MAIN (MBBS's files from tools/sample_bbs.txt) and DOOR
# (the door, configured by answering its CFG dialogue), and the SysOp freezes
# Frode and makes Ida immune through the door's own user editor. Drive C: is
# <directory>/bbs (KESTROWA_DRIVE_C). The dialogues' screens are kept in
# <directory>/cfg.log and editor.log. Used by scripts/demo.sh and by the
# board report's page check and screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: demo_board.sh <build-dir> <directory>}
demo=${2:?usage: demo_board.sh <build-dir> <directory>}
bbs="$demo/bbs"
mkdir -p "$bbs/DOOR" "$bbs/MAIN"
export KESTROWA_DRIVE_C="$bbs"

echo "== A sample BBS in $bbs (drive C: is mapped there)"
"$build/kestrowa-makebbs" tools/sample_bbs.txt "$bbs/MAIN"
cp "$build/kestrowa" "$build/upstat" "$bbs/DOOR/"
cp samples/KWCONFIG.TXT "$bbs/DOOR/"

# Keys for the dialogue: Ctrl-Y empties a field, Enter takes it.
ctrl_y=$'\x19'
cr=$'\r'
echo "== Configuring: kestrowa CFG with the answers typed in"
{
  printf 'YYY'                                  # create KW.USR, KW.IDX, KW.CMT
  printf '%s' "${ctrl_y}C:\\MAIN\\${cr}"        # MBBS directory
  printf '%s' "${ctrl_y}Kestrowan Demo${cr}"    # BBS name
  printf 'N'                                    # no hardware flow control
  printf '%s' "${ctrl_y}2${cr}"                 # two nodes
  printf '11'                                   # COM1 on both: a call through kestrowa-node
                                                # is remote; runs at speed 0 stay local
  printf 'S'                                    # save
} | "$bbs/DOOR/kestrowa" CFG > "$demo/cfg.log"
tail -n 3 "$demo/cfg.log"

echo "== The SysOp freezes Frode and makes Ida immune in the door's user editor"
{
  printf 'O'                                    # options
  printf 'E%s' "${ctrl_y}Frode Frossen${cr}"    # edit user
  printf 'NNF'                                  # no extra points, not an admin, frozen
  printf 'N'                                    # no immunity
  printf '%s' "${cr}"                           # frozen for ever (000000)
  printf ' '                                    # that's all
  printf 'E%s' "${ctrl_y}Ida Immun${cr}"
  printf 'NNN'                                  # no points, not an admin, normal
  printf 'Y%s' "${cr}"                          # immune for ever
  printf ' '
  printf 'Q'
} | "$bbs/DOOR/kestrowa" R 0 1 0 Sysop > "$demo/editor.log" || true
