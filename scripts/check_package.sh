#!/usr/bin/env bash
# Checks the Debian package that cpack built:
#   - lintian finds no error and no warning (overrides state their reason in
#     the package; the info tags are shown), and every program is bound at
#     start (lintian's hardening-no-bindnow is only an info tag);
#   - systemd-analyze verify accepts every unit as installed, in a root made
#     of the unpacked package and this machine's own units: the programs the
#     units start and the man pages they name are the package's;
#   - systemd-sysusers accepts the units' accounts, and logrotate the
#     logrotate file.
# Prints what it checked; exits 1, saying why, on the first thing wrong.
# Needs lintian, systemd and logrotate; runs without a booted systemd.
set -euo pipefail
deb=${1:?usage: check_package.sh <kestrowan_VERSION_ARCH.deb>}
for tool in lintian systemd-analyze logrotate dpkg-deb; do
  command -v "$tool" > /dev/null ||
    { echo "check_package: $tool is missing (lintian, systemd, logrotate, dpkg)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian as root says it would rather not be; nothing else goes to stderr.
if ! lintian --display-info --fail-on error,warning "$deb" > "$work/lintian" 2> "$work/lintian.err"; then
  cat "$work/lintian" "$work/lintian.err"
  echo "check_package: lintian finds errors or warnings in $deb"
  exit 1
fi
grep -v '^N:' "$work/lintian" || true
if grep -q 'hardening-no-bindnow' "$work/lintian"; then
  echo "check_package: a program is not linked with -z now"
  exit 1
fi
echo "lintian: no error, no warning"

root="$work/root"
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/lib/systemd"
cp -a /lib/systemd/system "$root/lib/systemd/"
shopt -s nullglob
units=()
for unit in "$root"/usr/lib/systemd/system/*.{service,socket,timer,path}; do units+=("$(basename "$unit")"); done
if ((${#units[@]})); then
  # verify says nothing of a sound unit, and warns of an unknown key
  # without failing: any word from it is a fault.
  if ! out=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" "${units[@]}" 2>&1) ||
    [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "check_package: systemd-analyze verify rejects the units"
    exit 1
  fi
  echo "systemd-analyze verify: ${units[*]}"
fi

# The units' accounts, made in an empty root: only what the files say.
for accounts in "$root"/usr/lib/sysusers.d/*.conf; do
  mkdir -p "$work/accounts/etc"
  if ! out=$(systemd-sysusers --dry-run --root="$work/accounts" "$accounts" 2>&1); then
    printf '%s\n' "$out"
    echo "check_package: systemd-sysusers rejects ${accounts#"$root"/}"
    exit 1
  fi
  echo "systemd-sysusers: ${accounts#"$root"/}"
done

if ! out=$(logrotate --debug --state "$work/logrotate.state" "$root/etc/logrotate.d/kestrowan" 2>&1); then
  printf '%s\n' "$out"
  echo "check_package: logrotate rejects etc/logrotate.d/kestrowan"
  exit 1
fi
echo "logrotate: etc/logrotate.d/kestrowan"
