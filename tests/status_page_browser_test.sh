#!/usr/bin/env bash
# The status page in a real browser: a VORNSERVER on the embedded demo
# database answers some calls, then headless Chromium loads the admin port's
# page and the rendered DOM must show every chart drawn by Chart.js (its
# canvases sized by the library and holding the minutes plotted) and the
# figures filled in from /stat.
#
#   tests/status_page_browser_test.sh [BIN_DIR]    (default build/ci/bin)
#
# Needs chromium and the Firebird embedded engine (scripts/install-deps.sh
# installs both). Whatever it cannot do fails the test: it never skips.
# VORN_STATUS_PAGE_SCREENSHOT=<file.png> also writes a screenshot of the page.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$repo/build/ci/bin}" && pwd)
screenshot=${VORN_STATUS_PAGE_SCREENSHOT:-}

fail() {
  echo "status_page_browser_test: FAIL: $*" >&2
  exit 1
}
step() { echo "status_page_browser_test: $*"; }

command -v chromium >/dev/null || fail "chromium is not installed (scripts/install-deps.sh installs it)"
for exe in VORNSERVER vorn-call vorn-demo-db; do
  [ -x "$bin/$exe" ] || fail "$bin/$exe is not built"
done
unset DISPLAY WAYLAND_DISPLAY  # the console monitor, not the window

tmp=$(mktemp -d /tmp/vorn_status_page.XXXXXX)
server_pid=
cleanup() {
  local rc=$?
  set +e
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ "$rc" -ne 0 ]; then
    for f in "$tmp/out.log" "$tmp"/app/LOG/*.log "$tmp/chromium.log"; do
      [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done >&2
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

. "$repo/tests/port_helpers.sh"

step "demo database and server"
mkdir -p "$tmp/app/DATA"
cp "$bin/VORNSERVER" "$tmp/app/"
"$bin/vorn-demo-db" "$tmp/app/DATA/VORN.FDB" >/dev/null
port=$(free_port)
admin_port=$(free_port)
[ "$admin_port" != "$port" ] || admin_port=$(free_port)
VORN_BIND=127.0.0.1 VORN_PORT=$port VORN_ADMIN_PORT=$admin_port "$tmp/app/VORNSERVER" >"$tmp/out.log" 2>&1 &
server_pid=$!
wait_port "$port" || fail "the server does not listen on $port"
wait_port "$admin_port" || fail "the admin listener does not listen on $admin_port"

step "calls"
call() { "$bin/vorn-call" -H 127.0.0.1 -p "$port" "$@" >/dev/null; }
call -s NEW Logon2 UName=admin MA_DV2=DV01 UPass=demo123 || fail "Logon2 failed"
for _ in $(seq 1 20); do call select table='select * from dmdv' || fail "select failed"; done

# The recorder reads the figures every few seconds: wait for a tick that
# saw the calls.
for _ in $(seq 1 40); do
  stat=$(curl -fsS "http://127.0.0.1:$admin_port/stat") || fail "/stat does not answer"
  grep -q '"history":' <<<"$stat" || fail "/stat has no history member"
  grep -qE '"calls_per_second":\[[^]]*[1-9]' <<<"$stat" && break
  sleep 0.5
done
grep -qE '"calls_per_second":\[[^]]*[1-9]' <<<"$stat" || fail "the minute history never showed the calls: $stat"

step "chromium"
browse() {
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$tmp/profile-$1" --virtual-time-budget=10000 --window-size=1280,1100 "${@:2}" \
    "http://127.0.0.1:$admin_port/" 2>>"$tmp/chromium.log"
}
dom=$(browse dom --dump-dom) || fail "chromium could not load the page"
[ -n "$dom" ] || fail "chromium gave no DOM"

canvases=$(grep -o '<canvas[^>]*>' <<<"$dom" || true)
[ "$(grep -c . <<<"$canvases")" -eq 5 ] || fail "expected 5 charts, found: $canvases"
while read -r canvas; do
  # Chart.js sizes the canvas it draws on; an unknown library or a script
  # error leaves it as the page wrote it.
  grep -q 'box-sizing: border-box' <<<"$canvas" || fail "a chart was not drawn by Chart.js: $canvas"
  points=$(sed -n 's/.*data-points="\([0-9]*\)".*/\1/p' <<<"$canvas")
  [ -n "$points" ] && [ "$points" -ge 1 ] || fail "a chart plots no minute: $canvas"
done <<<"$canvases"

figure() { sed -n "s/.*id=\"$1\"[^>]*>\([^<]*\)<.*/\1/p" <<<"$dom"; }
[[ "$(figure calls_per_second)" =~ ^[0-9]+,[0-9]$ ]] || fail "calls per second not filled in: '$(figure calls_per_second)'"
[[ "$(figure pool)" =~ ^[0-9]+/200$ ]] || fail "the pool figure is not filled in: '$(figure pool)'"
[[ "$(figure sessions)" =~ ^[1-9][0-9]*$ ]] || fail "the session opened is not counted: '$(figure sessions)'"
[[ "$(figure p99)" =~ ms$|s$|^–$ ]] || fail "p99 not filled in: '$(figure p99)'"
grep -q 'id="updated" class="">Cập nhật lúc' <<<"$dom" || fail "the page did not read /stat: $(grep -o 'id="updated"[^<]*' <<<"$dom")"

if [ -n "$screenshot" ]; then
  browse shot --screenshot="$tmp/page.png" >/dev/null || fail "chromium could not take the screenshot"
  cp "$tmp/page.png" "$screenshot"
  step "screenshot: $screenshot"
fi
step "PASS"
