#!/usr/bin/env bash
# What the live figures cost on the request path: the echo of
# bench/http_echo.sh (POST "I=1;" to /biolife, a plain value, no database
# call) against two Release builds of VORNSERVER, one counting as shipped and
# one with the figures compiled to nothing (-DVORN_FIGURES=OFF), in turns:
#
#   figures       the program as shipped
#   no figures    the same sources, every figure update a no-op
#   figures+scrape  as shipped, with GET /metrics on its admin port every
#                 second during the run
#
# For each it prints requests/s and the server's CPU per request (utime +
# stime of every server thread from /proc, divided by the requests wrk
# completed), and the medians of the rounds' ratios against "no figures".
# Goals: rate within 3 %, CPU per request within 3 %, and the scrape moving
# the rate by no more than the rounds' own spread. It also prints the
# figures' memory: resident memory of the shipped build after its runs
# minus that of the no-op build.
#
#   bench/figures_cost.sh                      # 5 s per run, 64 connections
#   DURATION=10 CONNS="64 1000" ROUNDS=5 bench/figures_cost.sh
#
# Only 127.0.0.1 is used, on free ports. Everything started here is stopped
# on exit. Needs wrk, curl and python3. The machine may be shared: the load
# average is printed beside every figure, and the cases run in turns so that
# a neighbour's burst falls on every side.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
with_build="${BUILD_DIR:-$root/build/bench-http}"
without_build="${NOOP_BUILD_DIR:-$root/build/bench-http-nofigures}"
duration="${DURATION:-5}"
conns="${CONNS:-64}"
wrk_threads="${WRK_THREADS:-2}"
rounds="${ROUNDS:-3}"

work="$(mktemp -d /tmp/vorn_figures_bench.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

. "$root/bench/bench_common.sh"

echo "== building VORNSERVER (Release) with figures in $with_build and without in $without_build"
build_release "$root" "$with_build" -DVORN_FIGURES=ON -- VORNSERVER vorn-demo-db
build_release "$root" "$without_build" -DVORN_FIGURES=OFF -- VORNSERVER

# start NAME BUILD -> "pid port admin_port"; each in a folder of its own on
# a copy of one demo database.
"$with_build/bin/vorn-demo-db" "$work/VORN.FDB" >/dev/null
start() {
  local name="$1" build="$2" port admin
  mkdir -p "$work/$name/DATA"
  cp "$build/bin/VORNSERVER" "$work/$name/"
  cp "$work/VORN.FDB" "$work/$name/DATA/"
  port="$(free_port)"
  admin="$(free_port)"
  VORN_BIND=127.0.0.1 VORN_PORT="$port" VORN_ADMIN_PORT="$admin" "$work/$name/VORNSERVER" \
    >"$work/$name/console.log" 2>&1 </dev/null &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do port_open "$port" && port_open "$admin" && break; sleep 0.1; done
  [ "$(curl -s -X POST --data-binary 'I=1;' "http://127.0.0.1:$port/biolife")" = "I=1;" ] ||
    { echo "$name does not answer I=1;" >&2; exit 1; }
  echo "$pid $port $admin"
}
read -r with_pid with_port with_admin <<<"$(start figures "$with_build")"
read -r without_pid without_port without_admin <<<"$(start nofigures "$without_build")"
curl -s "http://127.0.0.1:$without_admin/metrics" | grep -q '^vorn_function_calls_total{function="other"} 0$' ||
  { echo "the no-op build counts" >&2; exit 1; }

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "I=1;"
wrk.headers["Content-Type"] = "application/octet-stream"
LUA

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hz="$(getconf CLK_TCK)"

# run PORT CONNECTIONS PID [ADMIN_PORT to scrape] -> "req/s us/request"
run() {
  local port="$1" c="$2" pid="$3" scrape="${4:-}" before after out requests rate scraper=""
  if [ -n "$scrape" ]; then
    (while sleep 1; do curl -s -o /dev/null "http://127.0.0.1:$scrape/metrics"; done) &
    scraper=$!
  fi
  before="$(ticks "$pid")"
  out="$(wrk -t"$wrk_threads" -c"$c" -d"${duration}s" -s "$work/post.lua" "http://127.0.0.1:$port/biolife")"
  after="$(ticks "$pid")"
  [ -n "$scraper" ] && { kill "$scraper"; wait "$scraper" 2>/dev/null || true; }
  grep -q "Non-2xx\|Socket errors" <<<"$out" && grep "Non-2xx\|Socket errors" <<<"$out" >&2
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  rate="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  awk -v r="$rate" -v n="$requests" -v t="$((after - before))" -v hz="$hz" \
    'BEGIN {printf "%.0f %.2f", r, t / hz * 1e6 / n}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

echo
echo "wrk -t$wrk_threads -d${duration}s keep-alive on 127.0.0.1; CPU = server utime+stime per request"
printf '%-6s %-16s %10s %10s  %s\n' conns case "req/s" "CPU us/req" ""
for c in $conns; do
  rate_r=(); cpu_r=(); scrape_r=()
  for round in $(seq "$rounds"); do
    read -r n_rate n_cpu <<<"$(run "$without_port" "$c" "$without_pid")"
    l1="$(load)"
    read -r f_rate f_cpu <<<"$(run "$with_port" "$c" "$with_pid")"
    l2="$(load)"
    read -r s_rate s_cpu <<<"$(run "$with_port" "$c" "$with_pid" "$with_admin")"
    l3="$(load)"
    printf '%-6s %-16s %10s %10s  [%s] round %s\n' "$c" "no figures" "$n_rate" "$n_cpu" "$l1" "$round"
    printf '%-6s %-16s %10s %10s  [%s]\n' "$c" "figures" "$f_rate" "$f_cpu" "$l2"
    printf '%-6s %-16s %10s %10s  [%s]\n' "$c" "figures+scrape" "$s_rate" "$s_cpu" "$l3"
    rate_r+=("$(ratio "$f_rate" "$n_rate")"); cpu_r+=("$(ratio "$f_cpu" "$n_cpu")")
    scrape_r+=("$(ratio "$s_rate" "$f_rate")")
  done
  echo "$c connections, medians of $rounds rounds: rate with/without figures $(median "${rate_r[@]}")x" \
    "(goal >= 0.97), CPU/request $(median "${cpu_r[@]}")x (goal <= 1.03);" \
    "rate scraped/not scraped $(median "${scrape_r[@]}")x"
done
echo "resident memory after the runs: figures $(rss_kb "$with_pid") kB, no figures $(rss_kb "$without_pid") kB"
