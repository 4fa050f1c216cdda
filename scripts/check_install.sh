#!/usr/bin/env bash
# Checks what `cmake --install` laid out under the prefix given: the programs,
# the man pages and the documentation, and nothing else.
set -euo pipefail
prefix=${1:?usage: check_install.sh <prefix>}

expected=(
  bin/kestrowa bin/upstat bin/kestrowa-makebbs bin/kestrowa-dumprecords bin/kestrowa-node
  bin/kestrowa-spy bin/kestrowa-report
  share/doc/kestrowan/README.md share/doc/kestrowan/KWCONFIG.TXT
  share/man/man1/kestrowa.1 share/man/man1/upstat.1 share/man/man1/kestrowa-makebbs.1
  share/man/man1/kestrowa-dumprecords.1 share/man/man1/kestrowa-node.1
  share/man/man1/kestrowa-spy.1 share/man/man1/kestrowa-report.1
)
status=0
for file in "${expected[@]}"; do
  if [ ! -f "$prefix/$file" ]; then echo "missing: $file"; status=1; fi
done
for program in kestrowa upstat kestrowa-makebbs kestrowa-dumprecords kestrowa-node kestrowa-spy \
  kestrowa-report; do
  [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; status=1; }
done
while IFS= read -r file; do
  file=${file#"$prefix"/}
  printf '%s\n' "${expected[@]}" | grep -qxF "$file" || { echo "unexpected: $file"; status=1; }
done < <(find "$prefix" -type f)
for page in "$prefix"/share/man/man1/*.1; do
  [ -f "$page" ] || continue
  MANWIDTH=80 man -l "$page" > /dev/null 2>&1 || { echo "man -l fails: $page"; status=1; }
done
[ "$status" -eq 0 ] && echo "install: ${#expected[@]} files as expected"
exit "$status"
