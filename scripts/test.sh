#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a Firebird
# server on 127.0.0.1:3050 for the remote-mode tests, runs every test, and
# stops the server again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/ci
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

fb_started=0
cleanup() { [ "$fb_started" = 1 ] && scripts/firebird-server.sh stop || true; }
trap cleanup EXIT
if scripts/firebird-server.sh start; then
  fb_started=1
  export VORN_TEST_FB_SERVER=127.0.0.1
fi

ctest --test-dir "$build" --output-on-failure -j 2 --timeout 600

# The Windows build and its tests under wine (a script of its own).
scripts/test-windows.sh "$build"
