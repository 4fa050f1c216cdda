#!/usr/bin/env bash
# Renders every man page in man/ the way man(1) shows it, and fails, naming
# the page, on any groff warning or error, a line wider than 80 columns, or a
# NAME line that whatis and apropos cannot read. Needs man-db and groff-base.
set -uo pipefail
cd "$(dirname "$0")/.."
# Characters, not bytes, are counted in the rendered lines.
export LC_ALL=C.UTF-8

for tool in man groff lexgrog; do
  command -v "$tool" > /dev/null || { echo "check_manpages: $tool is missing (man-db, groff-base)"; exit 1; }
done
shopt -s nullglob
pages=(man/*.1)
if ((${#pages[@]} == 0)); then
  echo "check_manpages: no man pages in man/"
  exit 1
fi

status=0
for page in "${pages[@]}"; do
  problems=""
  # groff with every warning on, in the terminal device a reader gets.
  if ! out=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || [ -n "$out" ]; then
    problems+="${out:-groff failed}"$'\n'
  fi
  # man itself, as `man -l` renders the page at 80 columns; an example line
  # (no fill) wider than that draws no warning, so it is looked for here.
  if ! out=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 > /dev/null) || [ -n "$out" ]; then
    problems+="${out:-man -l failed}"$'\n'
  fi
  while IFS= read -r line; do
    ((${#line} > 80)) && problems+="wider than 80 columns: $line"$'\n'
  done < <(MANWIDTH=80 man -l "$page" 2> /dev/null)
  if ! out=$(lexgrog "$page" 2>&1); then
    problems+="NAME section not readable: $out"$'\n'
  fi
  if [ -n "$problems" ]; then
    echo "check_manpages: $page:"
    printf '%s' "$problems" | sed 's/^/  /'
    status=1
  fi
done
((status == 0)) && echo "man pages: ${#pages[@]} render without warnings"
exit "$status"
