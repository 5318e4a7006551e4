#!/usr/bin/env bash
# Throughput of the HTTP listener against nginx on loopback, with the same wrk
# settings for both: keep-alive POSTs of "I=1;" answered with "I=1;". Our side
# is a tiny echo server (the listener plus a module that claims "/biolife");
# nginx serves a 4-byte file. Both run with two worker threads/processes.
#
#   bench/http_echo.sh                 # 10 s per run, 100 and 1000 connections
#   DURATION=30 CONNS=200 bench/http_echo.sh
#
# Only 127.0.0.1 is used. Everything started here is stopped on exit.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-http}"
duration="${DURATION:-10}"
conns="${CONNS:-100}"
big_conns="${BIG_CONNS:-1000}"
wrk_threads="${WRK_THREADS:-2}"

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

echo "== building the listener (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j2 --target vorn_http >/dev/null

cat >"$work/echo_server.cpp" <<'CPP'
// Answers every POST to /biolife with "I=1;" until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include "http/http_server.h"

namespace {
class EchoModule : public vorn::http::HttpModule {
 public:
  bool Accepts(const vorn::http::HttpRequest& r) override { return r.file_name == "/biolife"; }
  void RequestStarted(vorn::http::HttpConnection&, const vorn::http::HttpRequest&,
                      vorn::http::HttpResponse&) override {}
  void RequestComplete(vorn::http::HttpConnection&, vorn::http::HttpRequest&,
                       vorn::http::HttpResponse& response) override {
    response.body = "I=1;";
  }
  void ReplySent(vorn::http::HttpConnection&) override {}
  void ConnectionClosed(vorn::http::HttpConnection&) override {}
};
}  // namespace

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  EchoModule module;
  vorn::http::HttpServer server;
  server.SetAddress("127.0.0.1");
  server.SetPort(0);
  server.AddModule(&module);
  server.Listen();
  if (!server.Listening()) return 1;
  std::printf("%u\n", server.BoundPort());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.StopListening();
  return 0;
}
CPP
g++ -std=c++20 -O3 -DNDEBUG -I "$root/src" "$work/echo_server.cpp" "$build/src/http/libvorn_http.a" \
  -pthread -o "$work/echo_server"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx with a private configuration on a free loopback port.
nginx_port="$(free_port)"
mkdir -p "$work/www" "$work/tmp"
printf 'I=1;' >"$work/www/biolife"
chmod -R a+rX "$work/www"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx_error.log;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    # Static files refuse POST with 405; serve the file anyway.
    location / { error_page 405 =200 \$uri; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx_error.log" &
nginx_pid=$!

"$work/echo_server" >"$work/echo_port" &
server_pid=$!

for _ in $(seq 100); do
  [ -s "$work/echo_port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break
  sleep 0.1
done
echo_port="$(cat "$work/echo_port")"

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "I=1;"
wrk.headers["Content-Type"] = "application/octet-stream"
LUA

check() {
  local name="$1" port="$2" body
  body="$(curl -s -X POST --data 'I=1;' "http://127.0.0.1:$port/biolife")"
  [ "$body" = "I=1;" ] || { echo "$name does not answer I=1; (got '$body')" >&2; exit 1; }
}
check vorn "$echo_port"
check nginx "$nginx_port"

run() {  # name port connections -> prints requests/s
  local out
  out="$(wrk -t"$wrk_threads" -c"$3" -d"${duration}s" -s "$work/post.lua" "http://127.0.0.1:$2/biolife")"
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
    echo "$1 at $3 connections:" >&2
    grep "Non-2xx\|Socket errors" <<<"$out" >&2
  fi
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}

printf '\n%-12s %12s %12s %8s\n' connections vorn nginx ratio
for c in "$conns" "$big_conns"; do
  ours="$(run vorn "$echo_port" "$c")"
  theirs="$(run nginx "$nginx_port" "$c")"
  printf '%-12s %12s %12s %8s\n' "$c" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')"
done
echo "(wrk -t$wrk_threads -d${duration}s -s post.lua, keep-alive, 127.0.0.1; requests/s)"
