#!/usr/bin/env bash
# What one echo request ("I=1;" POSTed to /biolife, as in http_echo.sh) costs
# the real VORNSERVER, counted rather than timed, so that a neighbour on a
# shared machine does not bend the figures: for each connection count, over
# one wrk run (keep-alive, -t2),
#
#   - the server's system calls per request, by kind (perf's syscall
#     tracepoints on the server process);
#   - each busy server thread's CPU time (schedstat) and what share of the
#     server's it is: a thread that wakes on a clock shows here whatever the
#     rate;
#   - with CALLGRIND=1, a second run under callgrind (`CALLGRIND_DURATION`,
#     10 s): each busy thread's user-space instructions per request; the
#     event loops' threads are the two largest.
#
#   bench/http_echo_counts.sh                       # 5 s at 8, 64 and 1000 connections
#   CONNS="1000" CALLGRIND=1 bench/http_echo_counts.sh
#   CALLGRIND=1 CALLGRIND_KEEP=/tmp/cg bench/http_echo_counts.sh   # keeps the profiles for callgrind_annotate
#
# Only 127.0.0.1 is used, on free ports. Needs wrk, curl, python3, perf
# (linux-perf; its syscall tracepoints need root) and, for
# CALLGRIND=1, valgrind. `DURATION` (5), `CONNS` ("8 64 1000"), `BUILD_DIR`
# adjust it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-http}"
duration="${DURATION:-5}"
conns="${CONNS:-8 64 1000}"
callgrind="${CALLGRIND:-0}"
# Under callgrind the server runs some fifty times slower.
callgrind_duration="${CALLGRIND_DURATION:-10}"

for tool in wrk curl perf; do
  command -v "$tool" >/dev/null || { echo "http_echo_counts.sh: $tool is missing" >&2; exit 1; }
done
if [ "$callgrind" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "http_echo_counts.sh: valgrind is missing" >&2
  exit 1
fi

work="$(mktemp -d /tmp/vorn_echo_counts.XXXXXX)"
server_pid=""
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  # Under valgrind the server takes a while to end.
  for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
  kill -9 "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# 1000 connections need more descriptors than the usual default on both sides.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

. "$root/bench/bench_common.sh"

echo "== building VORNSERVER (Release) in $build"
build_release "$root" "$build" -- VORNSERVER vorn-demo-db
mkdir -p "$work/vorn/DATA"
cp "$build/bin/VORNSERVER" "$work/vorn/"
"$build/bin/vorn-demo-db" "$work/vorn/DATA/VORN.FDB" >/dev/null

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "I=1;"
wrk.headers["Content-Type"] = "application/octet-stream"
LUA

# start_server [WRAPPER...]: VORNSERVER on a free port, its pid in server_pid
# (valgrind runs the program in its own process).
start_server() {
  port="$(free_port)"
  (cd "$work/vorn" && VORN_PORT="$port" exec "$@" ./VORNSERVER >"$work/console.log" 2>&1) &
  server_pid=$!
  for _ in $(seq 600); do
    [ "$(curl -s -X POST --data-binary 'I=1;' "http://127.0.0.1:$port/biolife" 2>/dev/null)" = "I=1;" ] && return 0
    sleep 0.1
  done
  echo "http_echo_counts.sh: VORNSERVER does not answer (console: $(tail -3 "$work/console.log"))" >&2
  exit 1
}

# load_run CONNECTIONS SECONDS: wrk on the server; prints the requests done.
load_run() {
  local out
  out="$(wrk -t2 -c"$1" -d"$2s" -s "$work/post.lua" "http://127.0.0.1:$port/biolife")"
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then grep "Non-2xx\|Socket errors" <<<"$out" >&2; fi
  awk '/requests in/ {print $1}' <<<"$out"
}

thread_times() {  # tid nanoseconds, one line each
  local t
  for t in "/proc/$server_pid/task/"*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat")"; done | sort
}

calls='recvfrom sendto recvmsg sendmsg read write writev epoll_wait epoll_ctl futex'
events="raw_syscalls:sys_enter"
for call in $calls; do events+=",syscalls:sys_enter_$call"; done

for c in $conns; do
  echo
  echo "== $c connections, wrk -t2 -d${duration}s [$(load)]"
  start_server
  load_run "$c" 1 >/dev/null  # warm: every connection accepted, buffers grown
  thread_times >"$work/before"
  perf stat -x, -e "$events" -p "$server_pid" -o "$work/perf.csv" &
  perf_pid=$!
  sleep 0.2
  requests="$(load_run "$c" "$duration")"
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  thread_times >"$work/after"
  echo "requests: $requests"
  echo "system calls per request:"
  awk -F, -v n="$requests" '$1 ~ /^[0-9]+$/ && $1 > 0 {
      name = $3; sub(/^syscalls:sys_enter_/, "", name); sub(/^raw_syscalls:sys_enter$/, "all", name)
      printf "  %-12s %7.3f\n", name, $1 / n }' "$work/perf.csv"
  echo "CPU of each busy thread (schedstat):"
  join "$work/before" "$work/after" | awk -v n="$requests" '
      { d[$1] = $3 - $2; total += $3 - $2 }
      END { for (t in d) if (d[t] > 0.005 * total)
              printf "  thread %-8s %8.1f ms  %5.1f %%  %6.2f us/request\n", t, d[t] / 1e6, 100 * d[t] / total, d[t] / 1e3 / n }' |
    sort -k3 -n -r
  stop_server

  [ "$callgrind" = 1 ] || continue
  start_server valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/cg.out"
  load_run "$c" 1 >/dev/null
  callgrind_control -z "$server_pid" >/dev/null 2>&1
  requests="$(load_run "$c" "$callgrind_duration")"
  callgrind_control -d "$server_pid" >/dev/null 2>&1
  if [ "${requests:-0}" -eq 0 ]; then
    echo "callgrind: no request answered in ${callgrind_duration} s; a longer CALLGRIND_DURATION may do" >&2
    stop_server
    continue
  fi
  echo "callgrind, $requests requests in ${callgrind_duration} s: user-space instructions per request of each busy thread:"
  for f in "$work"/cg.out.1-*; do echo "${f##*-} $(awk '/^summary:/ {print $2}' "$f")"; done |
    awk -v n="$requests" '{ ir[$1] = $2; total += $2 }
      END { for (t in ir) if (ir[t] > 0.005 * total) printf "  thread %-3s %9.0f\n", t, ir[t] / n }' | sort
  stop_server
  if [ -n "${CALLGRIND_KEEP:-}" ]; then
    mkdir -p "$CALLGRIND_KEEP/$c"
    cp "$work"/cg.out* "$CALLGRIND_KEEP/$c/"
    echo "  profiles kept in $CALLGRIND_KEEP/$c"
  fi
  rm -f "$work"/cg.out*
done
