#!/usr/bin/env bash
# Checks what `cmake --install` laid out under the prefix given, and nothing
# else: the programs, a compressed man page for each page in man/, every unit
# in packaging/systemd/ with the settings and accounts beside them, the
# logrotate file, the documentation with the copyright file and the
# changelog, and for statically linked programs the package's lintian
# overrides. Needs file, gzip and man-db.
set -euo pipefail
prefix=${1:?usage: check_install.sh <prefix>}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob

# Every installed program has its page in man/ (section 1), and every page
# there is an installed program's.
programs=()
for page in "$source_dir"/man/*.1; do programs+=("$(basename "$page" .1)"); done
expected=(
  share/doc/kestrowan/README.md share/doc/kestrowan/KWCONFIG.TXT
  share/doc/kestrowan/copyright share/doc/kestrowan/changelog.gz
  etc/logrotate.d/kestrowan
)
for program in "${programs[@]}"; do expected+=("bin/$program"); done
for page in "$source_dir"/man/*.[1-9]; do
  name=$(basename "$page")
  expected+=("share/man/man${name##*.}/$name.gz")
done
units=("$source_dir"/packaging/systemd/*.{service,socket,timer,path})
for unit in "${units[@]}"; do expected+=("lib/systemd/system/$(basename "$unit")"); done
# Beside the units: NAME.default as etc/default/NAME, NAME.sysusers as
# lib/sysusers.d/NAME.conf.
declare -A installed_as=()
for file in "$source_dir"/packaging/systemd/*.default; do
  installed_as[$file]=etc/default/$(basename "$file" .default)
done
for file in "$source_dir"/packaging/systemd/*.sysusers; do
  installed_as[$file]=lib/sysusers.d/$(basename "$file" .sysusers).conf
done
installed_as[$source_dir/packaging/logrotate/kestrowan]=etc/logrotate.d/kestrowan
for unit in "${units[@]}"; do installed_as[$unit]=lib/systemd/system/$(basename "$unit"); done
for file in "${!installed_as[@]}"; do
  case ${installed_as[$file]} in etc/default/* | lib/sysusers.d/*) expected+=("${installed_as[$file]}") ;; esac
done
static=no
if file -b "$prefix/bin/kestrowa" 2> /dev/null | grep -qE 'static(-pie|ally) linked'; then
  static=yes
  expected+=(share/lintian/overrides/kestrowan)
fi

status=0
fail() { echo "$*"; status=1; }
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "missing: $file"
done
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "not executable: bin/$program"
done
while IFS= read -r file; do
  file=${file#"$prefix"/}
  printf '%s\n' "${expected[@]}" | grep -qxF "$file" || fail "unexpected: $file"
done < <(find "$prefix" -type f)

# Man pages as Debian wants them: gzip at its highest level, without the
# input's name or time (so the same source gives the same bytes), and
# readable by man.
for page in "$prefix"/share/man/man*/*.gz; do
  kind=$(file -b "$page")
  [[ $kind == *"max compression"* ]] || fail "not compressed with -9: $page ($kind)"
  [[ $kind != *", was "* && $kind != *"last modified"* ]] || fail "name or time kept: $page ($kind)"
  MANWIDTH=80 man -l "$page" > /dev/null 2>&1 || fail "man -l fails: $page"
done
for file in "${!installed_as[@]}"; do
  installed=${installed_as[$file]}
  [ ! -f "$prefix/$installed" ] || cmp -s "$file" "$prefix/$installed" ||
    fail "differs from its source: $installed"
done

# The changelog's newest entry is this version's, signed by an address with
# a real host; the copyright file is in the machine-readable format.
version=$(sed -n 's/^project(Kestrowan VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
changelog="$prefix/share/doc/kestrowan/changelog.gz"
if [ -f "$changelog" ]; then
  top=$(gzip -dc "$changelog" | head -1)
  [[ $top == "kestrowan ($version) "* ]] || fail "changelog begins with '$top', not version $version"
  trailer=$(gzip -dc "$changelog" | grep -m1 '^ -- ' || true)
  [[ $trailer =~ ^\ --\ [^\<]+\ \<[^@\>]+@[^\>]+\.[^\>]+\>\ \ [A-Z][a-z]{2},\  ]] ||
    fail "changelog trailer is not ' -- Name <address>  date': '$trailer'"
  [[ $trailer != *@localhost* ]] || fail "changelog signed from localhost: '$trailer'"
fi
copyright="$prefix/share/doc/kestrowan/copyright"
if [ -f "$copyright" ]; then
  head -1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright file is not in the machine-readable format"
  if [ "$static" = yes ]; then
    grep -q '^Files: usr/bin/kestrowa usr/bin/upstat usr/bin/kestrowa-report$' "$copyright" ||
      fail "copyright file leaves out the C library in the static programs"
  fi
fi
[ "$status" -eq 0 ] && echo "install: ${#expected[@]} files as expected"
exit "$status"
