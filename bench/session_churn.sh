#!/usr/bin/env bash
# Soak under session churn: the real VORNSERVER (release build, embedded demo
# database in a temporary folder) under a mixed keep-alive load for DURATION
# seconds (600), and every 30 s (EVERY) its resident memory, threads and open
# descriptors, with the sessions alive (opened in the last 60 s, as the admin
# port's /metrics counts them), so that one sees whether memory levels off
# once the sessions reach their steady state.
#
#   wrk 1  echo   POST "I=1;"                          (no session)
#   wrk 2  new    POST ?ID=NEW  Logon Who=admin Action=ON   (a session holding
#                 "Who", never used again: it expires 60 s later), paced by
#                 NEW_DELAY ms per connection
#   wrk 3  getid  POST getid seqname=GEN_ID_TS         (paced by DB_DELAY ms)
#   wrk 4  select POST select of 100 rows              (paced by DB_DELAY ms)
#
#   bench/session_churn.sh                       # 10 minutes
#   DURATION=1200 bench/session_churn.sh
#   VORN_ENV="MALLOC_ARENA_MAX=8" bench/session_churn.sh   # the server's environment
#
# The last line gives the growth from the first sample taken after the
# sessions' steady state (70 s) to the end, in MB per minute. Only 127.0.0.1
# is used, on a free port (PORT to choose it). Everything started here is
# stopped on exit. Needs wrk, curl and python3. The machine may be shared:
# the load average is printed beside every sample.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-churn}"
duration="${DURATION:-600}"
every="${EVERY:-30}"
new_delay="${NEW_DELAY:-10}"
db_delay="${DB_DELAY:-20}"

work="$(mktemp -d /tmp/vorn_churn_bench.XXXXXX)"
chmod 755 "$work"
server_pid=""
wrk_pids=()
cleanup() {
  for p in "${wrk_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

. "$root/bench/bench_common.sh"

if [ -n "${VORN_BIN:-}" ]; then
  bin="$VORN_BIN"  # a folder holding VORNSERVER, vorn-call and vorn-demo-db already built
else
  echo "== building (Release) in $build"
  build_release "$root" "$build" -- VORNSERVER vorn-call vorn-demo-db
  bin="$build/bin"
fi

# --- the server in a folder of its own, embedded database in DATA/ ----------
mkdir -p "$work/vorn/DATA"
cp "$bin/VORNSERVER" "$work/vorn/"
"$bin/vorn-demo-db" "$work/vorn/DATA/VORN.FDB" >/dev/null
port="${PORT:-$(free_port)}"
! port_open "$port" || { echo "port $port is taken" >&2; exit 1; }
admin_port="$(free_port)"
# shellcheck disable=SC2086  # VORN_ENV is a list of NAME=VALUE words
env VORN_PORT="$port" VORN_ADMIN_PORT="$admin_port" ${VORN_ENV:-} "$work/vorn/VORNSERVER" >"$work/vorn/console.log" 2>&1 &
server_pid=$!
for _ in $(seq 200); do port_open "$port" && break; sleep 0.1; done
port_open "$port" || { echo "the server did not start:" >&2; cat "$work/vorn/console.log" >&2; exit 1; }
url="http://127.0.0.1:$port/biolife"

# --- the bodies, as vorn-call sends them ---------------------------------------
cat >"$work/capture.py" <<'PY'
# Accepts one request, saves its body to argv[1], answers "I=1;".
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); data = b""
while b"\r\n\r\n" not in data: data += c.recv(65536)
head, body = data.split(b"\r\n\r\n", 1)
n = 0
for line in head.split(b"\r\n"):
    if line.lower().startswith(b"content-length:"): n = int(line.split(b":")[1])
while len(body) < n: body += c.recv(65536)
open(sys.argv[1], "wb").write(body)
c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nI=1;"); c.close()
PY
body_of() {  # file vorn-call-args...
  local out="$1"; shift
  python3 "$work/capture.py" "$out" >"$work/cap_port" &
  local cap=$!
  for _ in $(seq 600); do [ -s "$work/cap_port" ] && break; sleep 0.1; done
  "$bin/vorn-call" -p "$(cat "$work/cap_port")" "$@" >/dev/null
  wait "$cap"
  rm -f "$work/cap_port"
}
printf 'I=1;' >"$work/echo.body"
body_of "$work/logon.body" Logon Who=admin Action=ON
body_of "$work/getid.body" getid seqname=GEN_ID_TS
body_of "$work/select.body" select \
  table='select first 100 rdb$field_name, rdb$relation_name, rdb$field_position from rdb$relation_fields'

lua() {  # body-file path delay-ms -> wrk script
  python3 - "$@" >"$1.lua" <<'PY'
import sys
b = open(sys.argv[1], "rb").read()
print('wrk.method = "POST"')
print('wrk.path = "%s"' % sys.argv[2])
print('wrk.body = "' + "".join("\\%03d" % c for c in b) + '"')
print('wrk.headers["Content-Type"] = "application/octet-stream"')
if int(sys.argv[3]) > 0:
    print('function delay() return %d end' % int(sys.argv[3]))
# wrk counts only socket errors; a refusal or an exception value counts here.
print('''bad = 0
function response(status, headers, body)
  if status ~= 200 or string.sub(body, 1, 1) == "E" then bad = bad + 1 end
end
local threads = {}
function setup(thread) table.insert(threads, thread) end
function done(summary, latency, requests)
  local n = 0
  for _, t in ipairs(threads) do n = n + t:get("bad") end
  io.write("bad replies: " .. n .. "\\n")
end''')
PY
}
lua "$work/echo.body" /biolife 0
lua "$work/logon.body" "/biolife?ID=NEW" "$new_delay"
lua "$work/getid.body" /biolife "$db_delay"
lua "$work/select.body" /biolife "$db_delay"

for f in logon getid select; do
  reply="$(curl -s -X POST --data-binary @"$work/$f.body" "$url$([ $f = logon ] && echo '?ID=NEW')" | head -c 1)"
  case "$reply" in E|"") echo "$f is not answered as it should be; see the log in $work/vorn/LOG" >&2; exit 1 ;; esac
done

# --- the load ---------------------------------------------------------------
run_wrk() {  # name connections script
  wrk -t1 -c"$2" -d"$((duration + 2 * every))s" --timeout 30s -s "$3" "$url" >"$work/$1.out" 2>&1 &
  wrk_pids+=("$!")
}
run_wrk echo 32 "$work/echo.body.lua"
run_wrk new 16 "$work/logon.body.lua"
run_wrk getid 4 "$work/getid.body.lua"
run_wrk select 4 "$work/select.body.lua"

rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }
threads() { awk '/^Threads/ {print $2}' "/proc/$server_pid/status"; }
fds() { find "/proc/$server_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
sessions() { curl -s --max-time 5 "http://127.0.0.1:$admin_port/metrics" | awk '/^vorn_sessions_alive / {print $2}'; }

echo "== $duration s of mixed load on $url (${VORN_ENV:-default environment}); every $every s:"
start=$(date +%s)
base_rss="" base_t=""
while :; do
  sleep "$every"
  t=$(( $(date +%s) - start ))
  [ -d "/proc/$server_pid" ] || { echo "the server ended" >&2; cat "$work/vorn/console.log" >&2; exit 1; }
  rss="$(rss_mb)"
  printf '%5d s  rss %7s MB  sessions %6s  threads %4s  fds %5s  [%s]\n' "$t" "$rss" "$(sessions)" "$(threads)" "$(fds)" "$(load)"
  if [ -z "$base_rss" ] && [ "$t" -ge 70 ]; then base_rss="$rss" base_t="$t"; fi
  [ "$t" -ge "$duration" ] && break
done
last_rss="$rss" last_t="$t"
for p in "${wrk_pids[@]}"; do wait "$p" || true; done
wrk_pids=()

for f in echo new getid select; do
  rate="$(awk '/Requests\/sec/ {print $2}' "$work/$f.out")"
  errs="$(awk '/Socket errors|Non-2xx|bad replies/ {printf "%s ", $0}' "$work/$f.out")"
  echo "$f: ${rate:-?} req/s ${errs:+ ($errs)}"
done
if [ -n "$base_rss" ] && [ "$last_t" -gt "$base_t" ]; then
  python3 -c "import sys; a,b,t0,t1=map(float,sys.argv[1:]); print('growth after the steady state: %.1f MB (%.1f -> %.1f MB) over %.1f min = %.2f MB/min' % (b-a, a, b, (t1-t0)/60, (b-a)/((t1-t0)/60)))" \
    "$base_rss" "$last_rss" "$base_t" "$last_t"
fi
