#!/usr/bin/env bash
# The run command: installs what is missing, builds the server, creates the
# demo database DATA/VORN.FDB beside the program on first run, and starts
# VORNSERVER on port 8181.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target VORNSERVER vorn-call vorn-demo-db

bin="$build/bin"
if [ ! -f "$bin/DATA/VORN.FDB" ]; then
  mkdir -p "$bin/DATA"
  "$build/bin/vorn-demo-db" "$bin/DATA/VORN.FDB"
fi
exec "$bin/VORNSERVER" "$@"
