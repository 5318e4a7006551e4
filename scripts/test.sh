#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a private
# Firebird server on 127.0.0.1:3050 for the remote-mode tests, runs every
# test, and stops the server again. Under CI (CI=true) a server that cannot
# be started fails the command; elsewhere the remote-mode tests are skipped,
# and say why.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/ci
# ccache, where present, makes a second run on the same machine cheap.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

# stop ends only a server this script's start began.
trap 'scripts/firebird-server.sh stop' EXIT
if scripts/firebird-server.sh start; then
  export VORN_TEST_FB_SERVER=127.0.0.1
elif [ "${CI:-}" = true ]; then
  echo "test.sh: no Firebird server could be started for the remote-mode tests (see above); under CI they must run" >&2
  exit 1
else
  echo "test.sh: no Firebird server could be started (see above): the remote-mode tests will be skipped" >&2
fi

ctest --test-dir "$build" --output-on-failure -j 2 --timeout 600
tests/nginx_front_test.sh "$build/bin"
tests/prometheus_scrape_test.sh "$build/bin"
tests/status_page_browser_test.sh "$build/bin"

# Every test again under AddressSanitizer with UBSan, then the listener,
# server module, pool and end-to-end tests under ThreadSanitizer, the
# Firebird server still up for the remote-mode ones: a report, or a test of
# $build missing from the asan run, fails the command.
scripts/test-sanitizers.sh --tests-of "$build" asan tsan

# The Windows build and its tests under wine (a script of its own).
scripts/test-windows.sh "$build"
