#!/usr/bin/env bash
# A zlib bomb against the real VORNSERVER: a body of about 1 MB that inflates
# to 1 GiB of zeros (BOMB_MB), sent straight to the server on 127.0.0.1, with
# the default inflated-size limit (or VORN_MAX_INFLATED). Prints the reply's
# status and time, the server's peak RSS growth (VmHWM after the bomb minus
# VmHWM before it, after a warm-up of ordinary calls), its RSS before and
# after, its CPU time for the request (apart from the load of the machine),
# and the log line. Repeats ROUNDS (3) times; the server stays up
# across rounds, so the later rounds show that memory is given back.
#
#   bench/inflate_bomb.sh            (BUILD_DIR: default build/bench-release)
#
# Needs python3 and curl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
. "$here/bench_common.sh"

build=${BUILD_DIR:-$root/build/bench-release}
bomb_mb=${BOMB_MB:-1024}
rounds=${ROUNDS:-3}
if [ ! -x "$build/bin/VORNSERVER" ]; then
  echo "building VORNSERVER (release) in $build"
  build_release "$root" "$build" -- VORNSERVER
fi

tmp=$(mktemp -d /tmp/vorn_bomb.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# The bomb: bomb_mb MiB of zeros deflated at level 9, then the marker byte.
python3 - "$tmp/bomb" "$bomb_mb" <<'PY'
import sys, zlib
path, mb = sys.argv[1], int(sys.argv[2])
c = zlib.compressobj(9)
chunk = bytes(1 << 20)
with open(path, "wb") as f:
    for _ in range(mb):
        f.write(c.compress(chunk))
    f.write(c.flush())
    f.write(b"\0")
PY
printf 'I=1;' >"$tmp/plain"

mkdir "$tmp/app"
cp "$build/bin/VORNSERVER" "$tmp/app/"
# The bomb never reaches the database, but the server needs a server.txt or
# a DATA folder to start; one that names a server nobody asks is enough.
printf 'SERVERIP:127.0.0.1\nSERVERPATH:/nowhere\n' >"$tmp/app/server.txt"
port=$(free_port)
(unset DISPLAY WAYLAND_DISPLAY; VORN_BIND=127.0.0.1 VORN_PORT=$port exec "$tmp/app/VORNSERVER" </dev/null >"$tmp/out.log" 2>&1) &
pid=$!
for _ in $(seq 1 100); do port_open "$port" && break; sleep 0.1; done
port_open "$port" || { echo "VORNSERVER did not start"; cat "$tmp/out.log"; exit 1; }

kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
# The server's CPU time so far (all threads), in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
post() { curl -sS -o /dev/null -w '%{http_code} %{time_total}' --data-binary "@$1" "http://127.0.0.1:$port/biolife"; }

for _ in $(seq 1 200); do post "$tmp/plain" >/dev/null; done  # warm-up
echo "bomb: $(stat -c %s "$tmp/bomb") bytes inflating to $bomb_mb MiB; limit ${VORN_MAX_INFLATED:-256M (default)}; $(load)"
for r in $(seq 1 "$rounds"); do
  hwm_before=$(kb VmHWM)
  rss_before=$(kb VmRSS)
  cpu_before=$(ticks)
  answer=$(post "$tmp/bomb")
  cpu_after=$(ticks)
  code=${answer% *}
  secs=${answer#* }
  hwm_after=$(kb VmHWM)
  sleep 0.2
  rss_after=$(kb VmRSS)
  printf 'round %d: status %s in %.3f s (server CPU %.2f s); peak RSS growth %d MB (VmHWM %d -> %d MB); RSS %d MB before, %d MB after\n' \
    "$r" "$code" "$secs" "$(awk -v a="$cpu_before" -v b="$cpu_after" -v h="$hz" 'BEGIN { print (b - a) / h }')" $(((hwm_after - hwm_before) / 1024)) \
    $((hwm_before / 1024)) $((hwm_after / 1024)) $((rss_before / 1024)) $((rss_after / 1024))
done
echo "ordinary call after the bombs: $(post "$tmp/plain")"
echo "log lines:"
grep -h "inflates past" "$tmp"/app/LOG/*.log | sed "s/^/  /" || echo "  (none)"
