#!/usr/bin/env bash
# Takes a screenshot of the status page for a person to look at: a server on
# the demo database answers some calls, then headless Chromium draws the
# admin port's page (the same run as tests/status_page_browser_test.sh,
# whose checks it passes on the way).
#
#   scripts/screenshot-status.sh [build-folder] [output-file]
#
# Builds what it needs in the build folder (default build/ci) and writes the
# picture to the output file (default <build-folder>/screenshots/status-page.png).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/ci}"
out="${2:-$build/screenshots/status-page.png}"
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target VORNSERVER vorn-call vorn-demo-db
VORN_STATUS_PAGE_SCREENSHOT="$out" tests/status_page_browser_test.sh "$build/bin"
echo "$out"
