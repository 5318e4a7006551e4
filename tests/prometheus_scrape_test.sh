#!/usr/bin/env bash
# The admin port end to end, on 127.0.0.1 only: a VORNSERVER on the demo
# database (embedded engine) with its admin port, scraped every second by a
# real Prometheus (Debian's, with a storage folder of its own) while calls
# are made. Checks, through Prometheus's HTTP API, that `up` is 1 and that
# the per-function call counter equals the calls made; that `promtool check
# metrics` passes; what Prometheus does not check (the exact content type,
# no series twice, HELP and TYPE for every family); that no admin answer
# carries the password or a full session ID; and that the admin port never
# serves /biolife nor the client port these paths.
#
#   tests/prometheus_scrape_test.sh [BIN_DIR]    (default build/ci/bin)
#
# Needs prometheus, promtool and curl (scripts/install-deps.sh). Whatever it
# cannot do fails the test: it never skips.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$repo/build/ci/bin}" && pwd)
deadline=$((SECONDS + 180))
calls_select=7
calls_getid=4

fail() {
  echo "prometheus_scrape_test: FAIL: $*" >&2
  exit 1
}
step() { echo "prometheus_scrape_test: $*"; }

for tool in prometheus promtool curl python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
for exe in VORNSERVER vorn-call vorn-demo-db; do
  [ -x "$bin/$exe" ] || fail "$bin/$exe is not built"
done
unset DISPLAY WAYLAND_DISPLAY

tmp=$(mktemp -d /tmp/vorn_prometheus_test.XXXXXX)
pids=()
cleanup() {
  local rc=$?
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "$rc" -ne 0 ]; then
    for f in "$tmp"/server/out.log "$tmp"/server/LOG/*.log "$tmp"/prometheus.log; do
      [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done >&2
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

in_time() { [ "$SECONDS" -lt "$deadline" ] || fail "out of time"; }
. "$repo/tests/port_helpers.sh"

# --- the server on the demo database -----------------------------------------
mkdir -p "$tmp/server/DATA"
cp "$bin/VORNSERVER" "$tmp/server/"
"$bin/vorn-demo-db" "$tmp/server/DATA/VORN.FDB" >"$tmp/demo-db.log" 2>&1 ||
  { cat "$tmp/demo-db.log" >&2; fail "cannot create the demo database"; }
port=$(free_port)
admin=$(free_port)
[ "$admin" != "$port" ] || admin=$(free_port)
VORN_BIND=127.0.0.1 VORN_PORT=$port VORN_ADMIN_PORT=$admin \
  "$tmp/server/VORNSERVER" >"$tmp/server/out.log" 2>&1 </dev/null &
pids+=("$!")
wait_port "$port" || fail "the server did not start on 127.0.0.1:$port"
wait_port "$admin" || fail "the admin port 127.0.0.1:$admin did not open"
step "server on 127.0.0.1:$port, admin port 127.0.0.1:$admin"

# --- Prometheus scraping the admin port every second ------------------------------
prom=$(free_port)
cat >"$tmp/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: vorn
    static_configs:
      - targets: ['127.0.0.1:$admin']
YML
prometheus --config.file="$tmp/prometheus.yml" --storage.tsdb.path="$tmp/prometheus-data" \
  --web.listen-address="127.0.0.1:$prom" >"$tmp/prometheus.log" 2>&1 &
pids+=("$!")
wait_port "$prom" || fail "prometheus did not start on 127.0.0.1:$prom"
step "prometheus on 127.0.0.1:$prom"

# --- calls --------------------------------------------------------------------------
call() { "$bin/vorn-call" -H 127.0.0.1 --port "$port" "$@"; }
password=demo123
call -s NEW Logon2 UName=admin MA_DV2=DV01 UPass=$password >"$tmp/logon.out" 2>"$tmp/logon.err" ||
  { cat "$tmp/logon.out" "$tmp/logon.err" >&2; fail "Logon2 failed"; }
session=$(sed -n 's/^session: //p' "$tmp/logon.err")
[ ${#session} -eq 32 ] || fail "no session ID from Logon2: $(cat "$tmp/logon.err")"
for _ in $(seq 1 "$calls_select"); do
  call -s "$session" select table='select * from dmdv' >/dev/null || fail "select failed"
done
for _ in $(seq 1 "$calls_getid"); do
  call getid seqname=GEN_ID_TS >/dev/null || fail "getid failed"
done
step "$calls_select select, $calls_getid getid and one Logon2 made"

# --- read back through Prometheus ------------------------------------------------------
query() {
  curl -fsS --max-time 5 "http://127.0.0.1:$prom/api/v1/query" --data-urlencode "query=$1" |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "none")'
}
want_series() {  # query, wanted value
  local got=none
  while in_time; do
    got=$(query "$1" || echo error)
    [ "$got" = "$2" ] && { step "prometheus: $1 = $got"; return 0; }
    sleep 1
  done
  fail "prometheus: $1 is $got, not $2"
}
want_series 'up{job="vorn"}' 1
want_series 'vorn_function_calls_total{job="vorn",function="select"}' "$calls_select"
want_series 'vorn_function_calls_total{job="vorn",function="getid"}' "$calls_getid"
want_series 'vorn_function_calls_total{job="vorn",function="Logon2"}' 1
want_series 'vorn_function_duration_seconds_count{job="vorn",function="select"}' "$calls_select"

# --- the text itself ---------------------------------------------------------------------
headers="$tmp/metrics.headers"
curl -fsS --max-time 5 -D "$headers" -o "$tmp/metrics.txt" "http://127.0.0.1:$admin/metrics" || fail "GET /metrics failed"
ctype=$(sed -n 's/^[Cc]ontent-[Tt]ype: \(.*\)\r$/\1/p' "$headers")
[ "$ctype" = "text/plain; version=0.0.4; charset=utf-8" ] || fail "/metrics has the content type '$ctype'"
promtool check metrics <"$tmp/metrics.txt" >"$tmp/promtool.log" 2>&1 || { cat "$tmp/promtool.log" >&2; fail "promtool check metrics failed"; }
[ ! -s "$tmp/promtool.log" ] || { cat "$tmp/promtool.log" >&2; fail "promtool check metrics complained"; }
step "promtool check metrics: clean"
dups=$(grep -v '^#' "$tmp/metrics.txt" | awk '{print $1}' | sort | uniq -d)
[ -z "$dups" ] || fail "series written twice: $dups"
python3 - "$tmp/metrics.txt" <<'PY' || fail "a family without HELP or TYPE"
import sys
helped, typed = set(), {}
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    if line.startswith("# HELP "):
        helped.add(line.split(" ")[2]); continue
    if line.startswith("# TYPE "):
        parts = line.split(" "); typed[parts[2]] = parts[3]; continue
    name = line.split("{")[0].split(" ")[0]
    family = name
    for suffix in ("_bucket", "_sum", "_count"):
        if name.endswith(suffix) and typed.get(name[: -len(suffix)]) == "histogram":
            family = name[: -len(suffix)]
    if family not in helped or family not in typed:
        print("no HELP/TYPE for", name); sys.exit(1)
PY
step "no series twice, HELP and TYPE for every family"

# --- paths: the two ports keep apart --------------------------------------------------------
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@" || true; }
[ "$(status "http://127.0.0.1:$admin/biolife")" = 404 ] || fail "the admin port answers /biolife"
[ "$(status -X POST "http://127.0.0.1:$admin/metrics")" = 405 ] || fail "POST /metrics is not 405"
for path in /metrics /stat /live /ready; do
  code=$(status "http://127.0.0.1:$port$path")
  [ "$code" = 000 ] || fail "the client port answers $path ($code)"
done
[ "$(status "http://127.0.0.1:$admin/live")" = 200 ] || fail "/live is not 200"
want_ready() {
  while in_time; do
    [ "$(status "http://127.0.0.1:$admin/ready")" = 200 ] && return 0
    sleep 1
  done
  fail "/ready is not 200: $(curl -s "http://127.0.0.1:$admin/ready")"
}
want_ready
step "/live and /ready 200; /biolife 404 on the admin port, its paths unanswered on the client port"

# --- no secret in any admin answer -------------------------------------------------------------
: >"$tmp/answers"
for path in / /live /ready /metrics /stat /nothing; do
  curl -s --max-time 5 -i "http://127.0.0.1:$admin$path" >>"$tmp/answers" || true
done
grep -q "\"id\":\"${session:0:8}\"" "$tmp/answers" || fail "/stat does not list the session by its first 8 characters"
for secret in "$password" "$session" "${session:0:9}" pinecrest; do
  if grep -qiF "$secret" "$tmp/answers"; then fail "an admin answer carries a secret ($secret)"; fi
done
step "no password and no full session ID in any admin answer"
step "PASS"
