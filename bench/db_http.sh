#!/usr/bin/env bash
# End-to-end database benchmarks of VORNSERVER over HTTP on 127.0.0.1, each
# beside its plain Firebird OO-API yardstick from vorn_db_bench
# (bench/db_plain_fetch.cpp), all in one run on the same machine, embedded
# and on a Firebird server on loopback (which shares the cores):
#
#  1. "getid" from 8 and from 64 keep-alive clients (wrk + Lua POSTing the
#     call's code body) against the plain program drawing the same kind of
#     sequence with as many attachments and committing each draw, as "getid"
#     commits it (forced writes on, the database default). Goals: >= 2x with
#     8, >= 6x with 64 (a group commit scales with the number waiting), and
#     at most 16 server threads during the 64-client run (counted every
#     0.2 s). Every rate is printed with the server's CPU per call (utime +
#     stime of all its threads from /proc, before and after the run, over
#     the calls made), beside the server's own echo of "I=1;".
#  2. "select" of 10,000 rows x 10 columns, end to end (compression on, as the
#     server runs), against the plain program's warm fetch of the same rows
#     (embedded; on the server, one attachment over the same loopback).
#     Goal: <= 1.1x. The zlib share is measured apart (deflate at level 6 of
#     the same code); the server deflates the rows on a helper thread while
#     it fetches them.
#  3. The server's peak RSS growth (VmHWM) for a 100,000-row "select" against
#     the reply's code size, cold and with the table's pages in the engine's
#     page cache. Goal: <= 2x.
#
# Each yardstick and its server figure run in turns, ROUNDS (3) times, and
# the median of the rounds' ratios is the figure. The last lines list every
# goal with its figure and the load average.
#
#   bench/db_http.sh                    # DURATION=10 s per wrk run
#   REMOTE=0 bench/db_http.sh           # embedded only
#   ROUNDS=5 bench/db_http.sh
#   GETID_ONLY=1 bench/db_http.sh      # the getid rounds alone, both modes
#   SELECT_ONLY=1 bench/db_http.sh     # the select rounds alone, both modes
#   MEMORY_ONLY=1 bench/db_http.sh     # the memory figures alone, both modes
#
# Needs wrk, python3, isql-fb and, for the remote part, the Firebird server
# (scripts/firebird-server.sh). Everything started here is stopped on exit.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-db-http}"
duration="${DURATION:-10}"
conns="${CONNS:-8}"
select_runs="${SELECT_RUNS:-20}"
rounds="${ROUNDS:-3}"
remote="${REMOTE:-1}"
getid_only="${GETID_ONLY:-0}"
select_only="${SELECT_ONLY:-0}"
memory_only="${MEMORY_ONLY:-0}"
# The memory figures alone skip every timed round.
[ "$memory_only" = 1 ] && getid_only=0 && select_only=0
password="${VORN_TEST_FB_PASSWORD:-pinecrest}"
isql=$(command -v isql-fb || command -v isql)

work="$(mktemp -d /tmp/vorn_db_http.XXXXXX)"
chmod 755 "$work"
server_pid=""
started_firebird=0
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
  [ "$started_firebird" = 1 ] && "$root/scripts/firebird-server.sh" stop || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/bench_common.sh"

echo "== building (Release) in $build"
build_release "$root" "$build" -DVORN_BUILD_BENCH=ON -- VORNSERVER vorn-call vorn-demo-db vorn_db_bench
bin="$build/bin"

# --- helpers in python: capture a request body, time keep-alive POSTs -------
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
cat >"$work/client.py" <<'PY'
# client.py URL BODYFILE N: one warm-up, then N keep-alive POSTs of BODYFILE;
# prints the end-to-end time (request sent to last reply byte read), the reply
# sizes and the zlib share: inflating the reply and deflating its code at the
# server's level (6, window 15, memory level 8).
import http.client, sys, time, zlib, statistics, urllib.parse
url, bodyfile, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
u = urllib.parse.urlsplit(url)
body = open(bodyfile, "rb").read()
conn = http.client.HTTPConnection(u.hostname, u.port, timeout=300)
def post():
    conn.request("POST", u.path, body)
    r = conn.getresponse(); data = r.read()
    if r.status != 200: sys.exit("HTTP %d" % r.status)
    return data
times = []
for i in range(n + 1):  # the first is the warm-up unless it is the only one
    t = time.perf_counter(); data = post(); elapsed = time.perf_counter() - t
    if i > 0 or n == 0: times.append(elapsed)
compressed = len(data) > 0 and data[-1] == 0
plain = zlib.decompress(data[:-1]) if compressed else data
if plain[:1] == b"E" and len(plain) < 4000: sys.exit("exception reply: %r" % plain[:300])
dt, ct = [], []
for _ in range(3):
    t = time.perf_counter(); zlib.decompress(data[:-1]) if compressed else None; dt.append(time.perf_counter() - t)
    t = time.perf_counter(); z6 = zlib.compress(plain, 6); ct.append(time.perf_counter() - t)
print("e2e_ms_median=%.2f e2e_ms_min=%.2f wire_bytes=%d zlib6_bytes=%d code_bytes=%d compressed=%d inflate_ms=%.2f deflate6_ms=%.2f"
      % (statistics.median(times) * 1e3, min(times) * 1e3, len(data), len(z6) + 1, len(plain), compressed,
         statistics.median(dt) * 1e3, statistics.median(ct) * 1e3))
PY

body_of() {  # file vorn-call-args... : the request body vorn-call sends
  local out="$1"; shift
  python3 "$work/capture.py" "$out" >"$work/cap_port" &
  local cap=$!
  for _ in $(seq 50); do [ -s "$work/cap_port" ] && break; sleep 0.1; done
  "$bin/vorn-call" -p "$(cat "$work/cap_port")" "$@" >/dev/null
  wait "$cap"
  rm -f "$work/cap_port"
}
body_of "$work/getid.body" getid seqname=BENCH_SEQ
body_of "$work/select10k.body" select table='select * from bench_rows where id <= 10000'
body_of "$work/select100k.body" select table='select * from bench_rows where id <= 100000'
body_of "$work/select1.body" select table='select * from bench_rows where id <= 1'
body_of "$work/count100k.body" select table='select count(*) from bench_rows where id <= 100000'
printf 'I=1;' >"$work/echo.body"

# Same table and rows as the yardstick's database.
cat >"$work/bench_rows.sql" <<'SQL'
create table bench_rows (id integer not null primary key, code varchar(20),
  name varchar(100), amount numeric(18,2), qty integer, price double precision,
  born date, stamp timestamp, big bigint, flag smallint);
create sequence bench_seq;
commit;
set term ^ ;
execute block as declare i integer = 1; begin
  while (i <= 100000) do begin
    insert into bench_rows values (:i, 'TS' || :i,
      'Máy tính xách tay Dell Latitude số ' || :i, :i * 1.25, mod(:i, 97),
      :i / 7.0, dateadd(mod(:i, 3000) day to date '2000-01-01'),
      dateadd(:i second to timestamp '2020-01-01 00:00:00'), :i * 1000003,
      mod(:i, 2));
    i = i + 1; end end^
set term ; ^
commit;
SQL

make_database() {  # folder: DATA-style folder that gets VORN.FDB with bench_rows
  mkdir -p "$1"
  "$bin/vorn-demo-db" "$1/VORN.FDB" >/dev/null
  ISC_USER=SYSDBA ISC_PASSWORD="$password" "$isql" -q -ch UTF8 -i "$work/bench_rows.sql" "$1/VORN.FDB"
}

start_server() {  # program folder
  server_port="$(free_port)"
  VORN_PORT="$server_port" VORN_DB_PASSWORD="$password" "$1/VORNSERVER" >"$1/console.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do port_open "$server_port" && break; sleep 0.1; done
  url="http://127.0.0.1:$server_port/biolife"
}

lua() {  # body file -> wrk script
  python3 - "$1" >"$1.lua" <<'PY'
import sys
b = open(sys.argv[1], "rb").read()
print('wrk.method = "POST"')
print('wrk.body = "' + "".join("\\%03d" % c for c in b) + '"')
print('wrk.headers["Content-Type"] = "application/octet-stream"')
PY
}
lua "$work/getid.body"
lua "$work/echo.body"

ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
# The CPU of the Firebird server on loopback (0 when none runs or embedded).
firebird_ticks() {
  local pid
  pid="$(pgrep -x firebird | head -1 || true)"
  if [ "${mode:-}" = remote ] && [ -n "$pid" ]; then awk '{print $14 + $15}' "/proc/$pid/stat"; else echo 0; fi
}
threads() { ls "/proc/$server_pid/task" | wc -l; }
hz="$(getconf CLK_TCK)"
# body file, connections -> "requests/s server-CPU-us-per-call most-threads",
# errors on stderr. The server's threads are counted every 0.2 s of the run.
rate() {
  local out before after sampler
  before="$(ticks)"
  threads >"$work/threads"
  ( while sleep 0.2; do n="$(threads)"; [ "$n" -gt "$(cat "$work/threads")" ] && echo "$n" >"$work/threads"; done ) &
  sampler=$!
  out="$(wrk -t2 -c"${2:-$conns}" -d"${duration}s" -s "$1.lua" "$url")"
  after="$(ticks)"
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null || true
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then grep "Non-2xx\|Socket errors" <<<"$out" >&2; fi
  awk -v r="$(awk '/Requests\/sec/ {print $2}' <<<"$out")" -v n="$(awk '/requests in/ {print $1}' <<<"$out")" \
    -v t="$((after - before))" -v hz="$hz" -v th="$(cat "$work/threads")" 'BEGIN {printf "%s %.1f %s", r, t / hz * 1e6 / n, th}'
}

hwm_kb() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Peak RSS growth of a fresh server for one 100,000-row select, after one
# tiny select has attached the pool's first connection. Measured twice: cold,
# and with the table's pages already in the database engine's page cache (a
# count over the same rows first), since that cache is the engine's, bounded
# by its own setting and filled once whatever the result.
measure_memory() {  # program folder
  local warm before_hwm before_rss big after_hwm code_bytes growth_kb
  for warm in 0 1; do
    start_server "$1"
    python3 "$work/client.py" "$url" "$work/select1.body" 1 >/dev/null
    [ "$warm" = 1 ] && python3 "$work/client.py" "$url" "$work/count100k.body" 1 >/dev/null
    before_hwm="$(hwm_kb)"; before_rss="$(rss_kb)"
    big="$(python3 "$work/client.py" "$url" "$work/select100k.body" 0)"
    after_hwm="$(hwm_kb)"
    code_bytes="$(sed 's/.*code_bytes=\([0-9]*\).*/\1/' <<<"$big")"
    growth_kb=$((after_hwm - before_hwm))
    if [ "$warm" = 0 ]; then
      echo "select 100k x 10: $big"
      echo "cold: RSS before ${before_rss} kB, VmHWM before ${before_hwm} kB, after ${after_hwm} kB: growth ${growth_kb} kB  [$(load)]"
    else
      echo "pages cached: RSS before ${before_rss} kB, VmHWM before ${before_hwm} kB, after ${after_hwm} kB: growth ${growth_kb} kB  [$(load)]"
    fi
    local r; r="$(ratio "$((growth_kb * 1024))" "$code_bytes")"
    echo "  peak growth / code size = $r  (goal <= 2.0)"
    goal "peak memory growth / code size, 100k-row select, $mode, $([ "$warm" = 0 ] && echo cold || echo warm)" \
      "$r" "<= 2.0" "[$(load)]"
    stop_server
  done
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
field() { sed "s/.*$1=\([0-9.]*\).*/\1/" <<<"$2"; }

# Every goal with its figure, printed together at the end.
goals=()
goal() {  # what figure goal note
  local met
  met="$(awk -v f="$2" -v g="$3" 'BEGIN {split(g, p, " "); ok = p[1] == "<=" ? f <= p[2] : f >= p[2];
    print ok ? "met" : "NOT met"}')"
  goals+=("$(printf '%-72s %8s  (goal %s, %s)  %s' "$1" "$2" "$3" "$met" "$4")")
}

# The plain program's committed draws with 8 and 64 attachments at once:
# "values/s CPU-us-per-draw" for each, on one line. Server mode when
# VORN_TEST_FB_SERVER is set in the environment given.
plain_committed() {  # benchmark name
  "$bin/vorn_db_bench" --benchmark_filter="$1/" --benchmark_min_time="$duration" \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
r = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if "items_per_second" in b: r[b["threads"]] = "%.0f %.1f" % (b["items_per_second"], b["cpu_time"] / 1e3)
print(r.get(8, "0 0"), r.get(64, "0 0"))'
}

# The plain warm fetch of the 10,000 rows, median ms of 3 repetitions.
# benchmark filter -> "median-ms cpu-ms-per-fetch": the plain program's
# fetch thread's CPU. (The Firebird server's share of it is not taken here:
# the benchmark library's probing runs, each with its own attachment, would
# count with it; the server's share of a select, printed with it, is the
# same rows' work.)
plain_fetch_ms() {
  "$bin/vorn_db_bench" --benchmark_filter="$1" --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys, statistics
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print("%.2f %.2f" % (statistics.median(b["real_time"] for b in runs), statistics.median(b["cpu_time"] for b in runs)))'
}

# getid from 8 and from 64 clients against the plain program's committed
# draws with as many attachments, beside the server's echo, in turns.
getid_rounds() {  # mode plain-benchmark
  local mode="$1" bench="$2" round r8=() r64=() threads=() cpu=()
  local echo_rate echo_cpu echo_th g8 g8_cpu g8_th g64 g64_cpu g64_th p8 p8_cpu p64 p64_cpu
  for round in $(seq "$rounds"); do
    read -r echo_rate echo_cpu echo_th <<<"$(rate "$work/echo.body")"
    read -r g8 g8_cpu g8_th <<<"$(rate "$work/getid.body" 8)"
    read -r g64 g64_cpu g64_th <<<"$(rate "$work/getid.body" 64)"
    read -r p8 p8_cpu p64 p64_cpu <<<"$(plain_committed "$bench")"
    r8+=("$(ratio "$g8" "$p8")"); r64+=("$(ratio "$g64" "$p64")"); threads+=("$g64_th")
    cpu+=("$(ratio "$g8_cpu" "$(awk -v a="$p8_cpu" -v b="$echo_cpu" 'BEGIN {print a + b}')")")
    echo "round $round: echo I=1; ${echo_rate} req/s (${echo_cpu} us CPU/call)  [$(load)]"
    echo "  getid  8 clients ${g8} req/s (${g8_cpu} us CPU/call, ${g8_th} threads);" \
      "plain committed draws, 8 attachments ${p8} values/s (${p8_cpu} us CPU/draw): ${r8[-1]}x"
    echo "  getid 64 clients ${g64} req/s (${g64_cpu} us CPU/call, at most ${g64_th} threads);" \
      "plain committed draws, 64 attachments ${p64} values/s (${p64_cpu} us CPU/draw): ${r64[-1]}x  [$(load)]"
  done
  goal "getid 8 clients / plain committed draws 8 attachments, $mode" "$(median "${r8[@]}")" ">= 2" "[$(load)]"
  goal "getid 64 clients / plain committed draws 64 attachments, $mode" "$(median "${r64[@]}")" ">= 6" "[$(load)]"
  goal "server threads during getid from 64 clients (most of $rounds rounds), $mode" \
    "$(printf '%s\n' "${threads[@]}" | sort -n | tail -1)" "<= 16" "[$(load)]"
  echo "server CPU per getid / (plain CPU per committed draw + server CPU per echo) = $(median "${cpu[@]}")" \
    "median (for information)"
}

# CPU ticks before and after -> ms per select (client.py's warm-up counts).
per_call() { awk -v a="$1" -v b="$2" -v n="$select_runs" -v hz="$hz" 'BEGIN {printf "%.1f", (b - a) * 1e3 / hz / (n + 1)}'; }

# The select of 10,000 rows against the plain warm fetch of the same rows,
# in turns: the host's speed drifts by more than the goal's margin between
# one minute and the next.
select_rounds() {  # mode plain-fetch-filter
  local mode="$1" filter="$2" round ratios=() fetch_ms fetch_cpu sel before after fb_before fb_after
  for round in $(seq "$rounds"); do
    read -r fetch_ms fetch_cpu <<<"$(plain_fetch_ms "$filter")"
    before="$(ticks)"; fb_before="$(firebird_ticks)"
    sel="$(python3 "$work/client.py" "$url" "$work/select10k.body" "$select_runs")"
    after="$(ticks)"; fb_after="$(firebird_ticks)"
    ratios+=("$(ratio "$(field e2e_ms_median "$sel")" "$fetch_ms")")
    echo "round $round: plain fetch ${fetch_ms} ms (CPU ${fetch_cpu} ms);" \
      "select 10k x 10: $sel  [$(load)]"
    if [ "$mode" = remote ]; then
      echo "  server CPU per select $(per_call "$before" "$after") ms, the Firebird server's $(per_call "$fb_before" "$fb_after") ms"
    else
      echo "  server CPU per select $(per_call "$before" "$after") ms"
    fi
    echo "  select / plain fetch = ${ratios[-1]} median, $(ratio "$(field e2e_ms_min "$sel")" "$fetch_ms") best;" \
      "deflate at level 6 of the same code in one call = $(ratio "$(field deflate6_ms "$sel")" "$fetch_ms")x" \
      "the plain fetch (the server runs it on a helper thread beside the fetch)"
  done
  goal "select 10k x 10 compressed / plain warm fetch, $mode (median of $rounds)" "$(median "${ratios[@]}")" \
    "<= 1.1" "[$(load)]"
}

if [ "$getid_only" != 1 ] && [ "$memory_only" != 1 ]; then
# --- plain yardsticks, for information ------------------------------------------
echo "== plain OO-API yardsticks (vorn_db_bench)"
plain_seq_emb="$("$bin/vorn_db_bench" --benchmark_filter='BM_PlainNextValue$' --benchmark_min_time=3 \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]: print("%.0f" % b["items_per_second"])')"
echo "plain next value (embedded, 1 attachment, prepared once, not committed): ${plain_seq_emb} values/s  [$(load)]"

# The server's own share, in process: the access layer plus the conversion
# into a dataset (no HTTP, no code, no zlib), and the conversion's heap.
"$bin/vorn_db_bench" --benchmark_filter='BM_LayerSelectToDataSet10k/uni:0|BM_SelectMemory100k' \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    extra = " ".join("%s=%.2f" % (k, b[k]) for k in ("heap_MB", "code_MB", "mem_per_code") if k in b)
    print("%s: %.2f %s %s" % (b["name"], b["real_time"], b["time_unit"], extra))'
echo "  [$(load)]"
fi

# --- embedded -------------------------------------------------------------------
echo "== embedded mode"
mode=embedded
emb="$work/embedded"
mkdir -p "$emb"
cp "$bin/VORNSERVER" "$emb/"
make_database "$emb/DATA"
start_server "$emb"
curl -s -X POST --data-binary @"$work/getid.body" "$url" | grep -q '^L=\|^I=\|^J=' ||
  echo "warning: getid reply: $(curl -s -X POST --data-binary @"$work/getid.body" "$url" | head -c 200)" >&2
if [ "$memory_only" != 1 ]; then
  [ "$select_only" = 1 ] || getid_rounds embedded BM_PlainNextValueCommitted
  [ "$getid_only" = 1 ] || select_rounds embedded 'BM_PlainFetch10k$'
fi
stop_server
[ "$getid_only" = 1 ] || [ "$select_only" = 1 ] || measure_memory "$emb"

if [ "$remote" = 1 ]; then
  # --- remote: Firebird server on loopback ----------------------------------------
  echo "== remote mode (Firebird server 127.0.0.1:3050)"
  mode=remote
  if ! port_open 3050; then
    "$root/scripts/firebird-server.sh" start
    started_firebird=1
  fi
  export VORN_TEST_FB_SERVER=127.0.0.1  # the plain program's server variants
  rem="$work/remote"
  mkdir -p "$rem/db"
  cp "$bin/VORNSERVER" "$rem/"
  make_database "$rem/db"
  chown -R firebird:firebird "$rem/db" 2>/dev/null || chmod -R a+rwX "$rem/db"
  printf 'SERVERIP:127.0.0.1\nSERVERPATH:%s\n' "$rem/db" >"$rem/server.txt"
  start_server "$rem"
  if [ "$memory_only" != 1 ]; then
    [ "$select_only" = 1 ] || getid_rounds remote BM_PlainNextValueCommittedServer
    [ "$getid_only" = 1 ] || select_rounds remote 'BM_PlainFetch10kServer/.*threads:1$'
  fi
  stop_server
  [ "$getid_only" = 1 ] || [ "$select_only" = 1 ] || measure_memory "$rem"
fi

echo
echo "== goals (load beside each; the machine is shared, so the figures are provisional)"
printf '%s\n' "${goals[@]}"
