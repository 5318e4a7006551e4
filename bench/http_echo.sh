#!/usr/bin/env bash
# The request path of the real VORNSERVER (release build: its data module,
# server module and sessions, on the embedded demo database in a temporary
# folder) against nginx on the same machine, in one run, with the same wrk
# settings (keep-alive, -t2):
#
#   vorn   POST "I=1;" to /biolife, answered "I=1;" (a plain value: no
#          database call)
#   nginx  GET of a 4-byte file
#   nginx  the same POST answered by `return 200 "I=1;"`, the fastest thing
#          nginx does: the anchor of the goals (rate >= 1.0x, CPU per
#          request <= 1.0x, at 64 and 1000 connections)
#
# For each it prints requests/s and the server's CPU per request: utime +
# stime of every server thread (nginx: of its worker processes) from /proc
# before and after the run, divided by the requests wrk completed.
#
#   bench/http_echo.sh                      # 5 s per run, 64 and 1000 connections
#   DURATION=10 CONNS="64 1000" ROUNDS=5 bench/http_echo.sh
#
# The three cases run in turns, ROUNDS (3) times per connection count, the
# VORNSERVER and nginx return runs side by side and every other round in the
# other order; the medians of the rounds' ratios are the figures, so that a
# neighbour's burst on a shared machine falls on every side.
#
# Only 127.0.0.1 is used, on free ports (never 8181). Everything started here
# is stopped on exit. Needs wrk, nginx, curl and python3. The machine may be
# shared: the load average is printed beside every figure.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-http}"
duration="${DURATION:-5}"
conns="${CONNS:-64 1000}"
wrk_threads="${WRK_THREADS:-2}"
rounds="${ROUNDS:-3}"

work="$(mktemp -d /tmp/vorn_http_bench.XXXXXX)"
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 1000 connections need more descriptors than the usual default on both sides.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

. "$root/bench/bench_common.sh"

echo "== building VORNSERVER (Release) in $build"
build_release "$root" "$build" -- VORNSERVER vorn-demo-db

# --- VORNSERVER in a folder of its own, embedded database in DATA/ ----------
mkdir -p "$work/vorn/DATA"
cp "$build/bin/VORNSERVER" "$work/vorn/"
"$build/bin/vorn-demo-db" "$work/vorn/DATA/VORN.FDB" >/dev/null
vorn_port="$(free_port)"
VORN_PORT="$vorn_port" "$work/vorn/VORNSERVER" >"$work/vorn/console.log" 2>&1 &
server_pid=$!

# --- nginx with a private prefix and configuration ----------------------------
file_port="$(free_port)"
return_port="$(free_port)"
mkdir -p "$work/nginx/www" "$work/nginx/tmp" "$work/nginx/logs"
printf 'I=1;' >"$work/nginx/www/biolife"
chmod -R a+rX "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$file_port;
    root $work/nginx/www;
  }
  server {
    listen 127.0.0.1:$return_port;
    location = /biolife { return 200 "I=1;"; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!

for _ in $(seq 200); do
  port_open "$vorn_port" && port_open "$file_port" && port_open "$return_port" && break
  sleep 0.1
done

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "I=1;"
wrk.headers["Content-Type"] = "application/octet-stream"
LUA

expect() {  # name body-got
  [ "$2" = "I=1;" ] || { echo "$1 does not answer I=1; (got '$2')" >&2; exit 1; }
}
expect vorn "$(curl -s -X POST --data-binary 'I=1;' "http://127.0.0.1:$vorn_port/biolife")"
expect "nginx file" "$(curl -s "http://127.0.0.1:$file_port/biolife")"
expect "nginx return" "$(curl -s -X POST --data-binary 'I=1;' "http://127.0.0.1:$return_port/biolife")"

# CPU ticks (utime + stime) of the given processes, every thread included.
ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo "$t"; }
nginx_workers() { pgrep -P "$nginx_pid" | tr '\n' ' '; }
hz="$(getconf CLK_TCK)"

# run NAME PORT CONNECTIONS LUA|"" PIDS... -> "req/s us/request", errors on stderr
run() {
  local name="$1" port="$2" c="$3" script="$4"; shift 4
  local before after out requests rate
  before="$(ticks "$@")"
  if [ -n "$script" ]; then
    out="$(wrk -t"$wrk_threads" -c"$c" -d"${duration}s" -s "$script" "http://127.0.0.1:$port/biolife")"
  else
    out="$(wrk -t"$wrk_threads" -c"$c" -d"${duration}s" "http://127.0.0.1:$port/biolife")"
  fi
  after="$(ticks "$@")"
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
    echo "$name at $c connections:" >&2
    grep "Non-2xx\|Socket errors" <<<"$out" >&2
  fi
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  rate="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  awk -v r="$rate" -v n="$requests" -v t="$((after - before))" -v hz="$hz" \
    'BEGIN {printf "%.0f %.1f", r, t / hz * 1e6 / n}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo
echo "wrk -t$wrk_threads -d${duration}s keep-alive on 127.0.0.1; CPU = server utime+stime per request"
printf '%-6s %-28s %10s %10s  %s\n' conns case "req/s" "CPU us/req" ""
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
for c in $conns; do
  file_ratios=(); return_ratios=(); cpu_ratios=(); return_cpu_ratios=()
  for round in $(seq "$rounds"); do
    # Every other round runs the other way round (nginx first), so that a
    # machine that speeds up or slows down over a round favours neither side.
    if ((round % 2)); then order="vorn return file"; turn="VORNSERVER first"; else order="file return vorn"; turn="nginx first"; fi
    for case in $order; do
      case "$case" in
        vorn)
          read -r v_rate v_cpu <<<"$(run vorn "$vorn_port" "$c" "$work/post.lua" "$server_pid")"
          l1="$(load)" ;;
        file)
          read -r f_rate f_cpu <<<"$(run "nginx file" "$file_port" "$c" "" $(nginx_workers))"
          l2="$(load)" ;;
        return)
          read -r r_rate r_cpu <<<"$(run "nginx return" "$return_port" "$c" "$work/post.lua" $(nginx_workers))"
          l3="$(load)" ;;
      esac
    done
    printf '%-6s %-28s %10s %10s  [%s] round %s, %s\n' "$c" "VORNSERVER POST I=1;" "$v_rate" "$v_cpu" "$l1" "$round" "$turn"
    printf '%-6s %-28s %10s %10s  [%s]\n' "$c" "nginx GET 4-byte file" "$f_rate" "$f_cpu" "$l2"
    printf '%-6s %-28s %10s %10s  [%s]\n' "$c" "nginx POST return 200" "$r_rate" "$r_cpu" "$l3"
    file_ratios+=("$(ratio "$v_rate" "$f_rate")"); return_ratios+=("$(ratio "$v_rate" "$r_rate")")
    cpu_ratios+=("$(ratio "$v_cpu" "$f_cpu")"); return_cpu_ratios+=("$(ratio "$v_cpu" "$r_cpu")")
  done
  echo "$c connections, medians of $rounds rounds: rate vs nginx return $(median "${return_ratios[@]}")x" \
    "(goal >= 1.0), CPU/request vs nginx return $(median "${return_cpu_ratios[@]}")x (goal <= 1.0);" \
    "vs nginx file: rate $(median "${file_ratios[@]}")x, CPU/request $(median "${cpu_ratios[@]}")x"
done
echo "threads of VORNSERVER at the end: $(ls "/proc/$server_pid/task" | wc -l)"
