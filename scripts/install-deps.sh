#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, only those:
#   scripts/install-deps.sh run    what building and running the server needs
#                                  (scripts/run.sh)
#   scripts/install-deps.sh        that and what the tests, benchmarks,
#                                  package and Windows cross-build need
#                                  (scripts/test.sh)
# Runs as root (or through sudo when present).
set -euo pipefail

what=${1:-all}
case "$what" in
  run|all) ;;
  -h|--help)
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "install-deps.sh: unknown argument '$what' (run, or none for everything)" >&2
    exit 64
    ;;
esac

# Building and running: compiler and build tools, the libraries the server
# links, the Firebird client library with its embedded engine, Qt for the
# monitor window.
run_packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libdeflate-dev libboost1.81-dev
  firebird-dev libfbclient2 firebird3.0-server-core
  qt6-base-dev libsystemd-dev
  libjs-chart.js  # built into the status page
)
# Testing and the rest: test and benchmark libraries, a Firebird server and
# its tools, sanitizers (clang), the display, load, nginx and packaging
# tools, and the Windows cross-build under wine.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  firebird3.0-utils firebird3.0-server
  clang libclang-rt-14-dev
  xvfb xauth wrk nginx curl procps chromium prometheus
  linux-perf valgrind  # bench/http_echo_counts.sh
  openssl socat dpkg-dev lintian
  locales
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip
  libicu-dev patch  # the Windows Firebird client's build (scripts/build-fbclient-windows.sh)
  wixl msitools
)
packages=("${run_packages[@]}")
[ "$what" = all ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The number-text tests write numbers under a comma-decimal locale: the
# users' own, Vietnamese.
need_locale=0
if [ "$what" = all ]; then
  locale -a 2>/dev/null | grep -qiE '^vi_VN\.utf-?8$' || need_locale=1
fi
[ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing packages (${missing[*]}) or locale vi_VN.UTF-8; run this as root, or install sudo" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $need_locale -eq 1 ]; then
  "${sudo_cmd[@]}" localedef -i vi_VN -f UTF-8 vi_VN.UTF-8
fi
