#!/usr/bin/env bash
# The one test command. Installs what a fresh Debian machine lacks, then:
#   - checks the formatting (clang-format) and the man pages (man -l);
#   - builds with warnings as errors and runs every test twice, plainly and
#     with AddressSanitizer + UndefinedBehaviorSanitizer;
#   - opens the board report's page in headless Chromium;
#   - builds GCC Release the way a packager does (without the tests),
#     installs it into a temporary prefix, checks what landed, builds the
#     Debian package and checks it with lintian, systemd-analyze verify and
#     logrotate;
#   - builds everything with Clang;
#   - runs each fuzz target for a bounded time;
#   - runs a short board across two GlusterFS mounts (scripts/cluster.sh),
#     skipped with a word where FUSE or glusterd cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make clang clang-format libgtest-dev libgmock-dev libvterm-dev pkg-config
          inetutils-telnet systemd dpkg-dev file man-db groff-base chromium
          python3-pil lintian logrotate glusterfs-server glusterfs-client)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
step() { echo "== $*"; }

step format
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

if [ -x scripts/check_manpages.sh ]; then
  step man pages
  scripts/check_manpages.sh
fi

for variant in build build-sanitize; do
  flags=(-DKW_WERROR=ON -DKW_BUILD_TESTS=ON)
  [ "$variant" = build-sanitize ] && flags+=(-DKW_SANITIZE=ON)
  step "$variant"
  cmake -S . -B "$variant" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" > /dev/null
  cmake --build "$variant" -j "$jobs"
  ctest --test-dir "$variant" --output-on-failure --no-tests=error -j "$jobs"
done

step "report page in Chromium"
scripts/check_report_page.sh build

step "build-release (GCC Release, as a packager builds it), install and package"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# A packager's Release build compiles no test unless asked, even left to the
# default (configured afresh, so no cache of an earlier run answers).
cmake -S . -B "$prefix/defaults" -DCMAKE_BUILD_TYPE=Release > /dev/null
grep -q '^KW_BUILD_TESTS:BOOL=OFF' "$prefix/defaults/CMakeCache.txt" ||
  { echo "a Release build left to its defaults builds the tests"; exit 1; }
rm -rf "$prefix/defaults"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKW_WERROR=ON -DKW_BUILD_TESTS=OFF > /dev/null
cmake --build build-release -j "$jobs"
cmake --install build-release --prefix "$prefix" > /dev/null
scripts/check_install.sh "$prefix"
(cd build-release && cpack -G DEB > /dev/null)
deb=$(ls build-release/kestrowan_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"
scripts/check_package.sh "$deb"

step "build-clang (Clang Release)"
CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DKW_WERROR=ON -DKW_BUILD_TESTS=ON > /dev/null
cmake --build build-clang -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  step fuzz
  scripts/fuzz.sh "${KW_FUZZ_SECONDS:-20}"
fi

if [ -x scripts/cluster.sh ]; then
  step "cluster (a short board across two GlusterFS mounts)"
  cluster=0
  CLUSTER_REPEATS=3 scripts/cluster.sh 6 60 "${KW_CLUSTER_SEED:-7}" build || cluster=$?
  # 2: GlusterFS cannot run here (no FUSE, no glusterd); the script said why.
  [ "$cluster" -eq 0 ] || [ "$cluster" -eq 2 ] || exit "$cluster"
fi
