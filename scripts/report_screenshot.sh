#!/usr/bin/env bash
# The README's pictures of the board report: the demo board's page in
# headless Chromium at 1280 and 390 pixels, checked as the test command
# checks it (scripts/check_report_page.sh), into docs/.
#
#   scripts/report_screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/check_report_page.sh "${1:-build}" docs
