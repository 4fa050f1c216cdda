#!/usr/bin/env bash
# The board report's page in a real browser: makes the demo board
# (scripts/demo_board.sh), lets every sample caller log on so KW.LOG holds
# the day's changes, writes the page with kestrowa-report, and opens it in
# Debian's headless Chromium. Fails, saying why, when the page logs a console
# message (a blocked fetch, a policy violation), when its text does not hold
# the demo board's counts, when it is wider than the window at 1280 or 390
# pixels, or when a screenshot at either width is blank or cut off.
#
#   scripts/check_report_page.sh [build-dir] [screenshot-dir]
#
# The screenshots (report-1280.png, report-390.png) are kept in the
# screenshot directory when one is given (scripts/report_screenshot.sh gives
# docs/). Needs chromium and python3-pil.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=${2:-}
for tool in chromium /usr/bin/python3; do
  command -v "$tool" > /dev/null || { echo "check_report_page: $tool is missing"; exit 1; }
done
/usr/bin/python3 -c 'import PIL' 2> /dev/null || { echo "check_report_page: python3-pil is missing"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target kestrowa upstat kestrowa-makebbs kestrowa-report > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kw-report-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
scripts/demo_board.sh "$build" "$work/demo" > "$work/board.log"
door="$work/demo/bbs/DOOR"
export KESTROWA_DRIVE_C="$work/demo/bbs"
callers=("Ola Nordmann" "Kari Nordmann" "Per Poengløs" "Nina Nykommer" "Trond Medhjelper"
         "Frode Frossen" "Ida Immun")
for number in "${!callers[@]}"; do
  "$door/kestrowa" L $((number + 1)) 1 0 "${callers[$number]}" < /dev/null > /dev/null
done
before=$(cd "$door" && cat KW.CFG KW.USR KW.IDX KW.CMT KW.LOG ../MAIN/USERS.DAT ../MAIN/USERS.IDX | md5sum)
"$build/kestrowa-report" --dir "$door" --html "$work/report.html"
after=$(cd "$door" && cat KW.CFG KW.USR KW.IDX KW.CMT KW.LOG ../MAIN/USERS.DAT ../MAIN/USERS.IDX | md5sum)
[ "$before" = "$after" ] || { echo "check_report_page: the report changed a file of the board"; exit 1; }

browser=(chromium --headless --disable-gpu --no-first-run --disable-background-networking
         --disable-component-update --disable-sync --user-data-dir="$work/profile"
         --enable-logging=stderr --log-level=0 --hide-scrollbars)
[ "$(id -u)" -ne 0 ] || browser+=(--no-sandbox)
status=0
fail() { echo "check_report_page: $*"; status=1; }

# The page's text, and what the browser said while it showed it.
timeout 120 "${browser[@]}" --dump-dom "file://$work/report.html" > "$work/dom.html" 2> "$work/dom.log"
if grep 'CONSOLE' "$work/dom.log" > "$work/console.txt"; then
  fail "the page logged to the console:"; cat "$work/console.txt"
fi
# The demo board's counts: 8 callers; by access 3 with both, 3 with download
# only, none with open only, 2 with neither; by state 4 ordinary, Frode
# frozen, Ida immune, the SysOp and Trond exempt. 7 changes logged today.
expect() {
  grep -qF -- "$1" "$work/dom.html" || fail "the page's text lacks: $1"
}
row() { expect "<tr><th scope=\"row\">$1</th><td class=\"n\">$2</td></tr>"; }
expect '<strong id="callers">8</strong> callers'
row "Download and open access" 3
row "Download access only" 3
row "Open access only" 0
row "Neither" 2
row "Ordinary rules" 4
row "Frozen" 1
row "Immune to the rules" 1
row "Administrators, SysOp and CoSysOps" 2
expect '<td class="name">Per Poengløs</td><td>download access</td><td class="n">52</td>'
expect '<td class="name">Ola Nordmann</td><td class="n">6</td><td class="n">1200000</td>'
expect '>download access 100</text>'
expect '>open access 300</text>'

# How wide and tall the page lays out at each width, measured by a page of
# our own that holds it in a frame of that width.
measure() {
  local width=$1
  cat > "$work/measure-$width.html" << HTML
<!DOCTYPE html><html><body style="margin:0"><iframe id="f" src="report.html"
 style="border:0;width:${width}px;height:100px"></iframe><script>
document.getElementById('f').onload = function () {
  var d = this.contentDocument.documentElement;
  document.title = 'measured ' + d.scrollWidth + ' ' + d.scrollHeight;
};
</script></body></html>
HTML
  timeout 120 "${browser[@]}" --allow-file-access-from-files --virtual-time-budget=5000 \
    --dump-dom "file://$work/measure-$width.html" 2> /dev/null |
    sed -n 's/.*<title>measured \([0-9]*\) \([0-9]*\)<\/title>.*/\1 \2/p'
}
for width in 1280 390; do
  read -r scroll_width scroll_height <<< "$(measure "$width")"
  if [ -z "${scroll_width:-}" ]; then fail "the page could not be measured at $width px"; continue; fi
  ((scroll_width <= width)) || fail "at $width px the page is $scroll_width px wide"
  shot="$work/report-$width.png"
  timeout 120 "${browser[@]}" --window-size="$width,$scroll_height" --screenshot="$shot" \
    "file://$work/report.html" > /dev/null 2>&1
  /usr/bin/python3 - "$shot" "$width" "$scroll_height" << 'PY' || status=1
import sys
from PIL import Image, ImageChops
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
image = Image.open(path).convert("RGB")
problems = []
if image.size != (width, height):
    problems.append(f"is {image.size[0]}x{image.size[1]}, not {width}x{height}")
colours = image.getcolors(maxcolors=1 << 16)
if colours is not None and len(colours) < 16:
    problems.append(f"has only {len(colours)} colours: blank")
# Where anything is drawn on the white page: across most of the width and
# down to its end, so nothing is cut off at the bottom.
box = ImageChops.difference(image, Image.new("RGB", image.size, "white")).getbbox()
if box is None:
    problems.append("is all white")
else:
    left, top, right, bottom = box
    if right - left < width * 0.8:
        problems.append(f"draws only from x {left} to {right}")
    if bottom < height * 0.97:
        problems.append(f"ends its drawing at y {bottom} of {height}")
for problem in problems:
    print(f"check_report_page: the screenshot at {width} px {problem}")
sys.exit(1 if problems else 0)
PY
  if [ -n "$shots" ]; then mkdir -p "$shots" && cp "$shot" "$shots/"; fi
  echo "report page at $width px: ${scroll_width}x${scroll_height}"
done
[ "$status" -eq 0 ] && echo "report page: renders in Chromium without a console message; counts, widths and screenshots as expected"
exit "$status"
