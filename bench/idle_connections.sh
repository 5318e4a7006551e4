#!/usr/bin/env bash
# Idle keep-alive connections held by the real VORNSERVER (release build, on
# the embedded demo database in a temporary folder): IDLE (10,000) clients
# each POST "I=1;" once and then stay connected without a word. After HOLD
# seconds the script prints how many are still open, the server's RSS and
# thread count, and the time a fresh client's "I=1;" takes while they are
# held; then every idle client asks once more on its own connection.
#
#   bench/idle_connections.sh
#   IDLE=20000 HOLD=30 bench/idle_connections.sh
#
# Only 127.0.0.1 is used, on a free port. Everything started here is stopped
# on exit. Needs python3. The load average is printed beside the figures.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench-http}"
idle="${IDLE:-10000}"
hold="${HOLD:-15}"

work="$(mktemp -d /tmp/vorn_idle_bench.XXXXXX)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One descriptor per connection on both sides.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

. "$root/bench/bench_common.sh"

echo "== building (Release) in $build"
build_release "$root" "$build" -- VORNSERVER vorn-demo-db

cp "$build/bin/VORNSERVER" "$work/"
mkdir -p "$work/DATA"
"$build/bin/vorn-demo-db" "$work/DATA/VORN.FDB" >/dev/null
port="$(free_port)"
VORN_PORT="$port" "$work/VORNSERVER" >"$work/console.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do port_open "$port" && break; sleep 0.1; done

python3 - "$port" "$idle" "$hold" "$server_pid" <<'PY'
import asyncio, sys, time
port, idle, hold, pid = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
REQUEST = (b"POST /biolife HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nI=1;")

async def ask(reader, writer):
    writer.write(REQUEST)
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    body = await reader.readexactly(length)
    return head.startswith(b"HTTP/1.1 200") and body == b"I=1;"

def status(field):
    for line in open("/proc/%s/status" % pid):
        if line.startswith(field):
            return line.split(":")[1].strip()

async def main():
    conns, opened, answered = [], 0, 0
    sem = asyncio.Semaphore(500)  # connect in waves, as clients arrive
    async def one():
        nonlocal opened, answered
        async with sem:
            try:
                r, w = await asyncio.open_connection("127.0.0.1", port)
            except OSError:
                return
            opened += 1
            try:
                if await ask(r, w):
                    answered += 1
                    conns.append((r, w))
            except (OSError, asyncio.IncompleteReadError):
                pass
    t = time.perf_counter()
    await asyncio.gather(*(one() for _ in range(idle)))
    print("opened %d, first answers %d, in %.1f s" % (opened, answered, time.perf_counter() - t))
    await asyncio.sleep(hold)
    still = sum(1 for r, w in conns if not r.at_eof() and not w.is_closing())
    r, w = await asyncio.open_connection("127.0.0.1", port)
    times = []
    for _ in range(20):
        t = time.perf_counter()
        ok = await ask(r, w)
        times.append((time.perf_counter() - t) * 1e3)
    w.close()
    times.sort()
    print("after %.0f s idle: %d of %d still open; server RSS %s, threads %s" %
          (hold, still, len(conns), status("VmRSS"), status("Threads")))
    print("a fresh client's I=1; meanwhile: median %.2f ms, worst %.2f ms (ok=%s)" %
          (times[len(times) // 2], times[-1], ok))
    again = 0
    for i in range(0, len(conns), 500):
        results = await asyncio.gather(*(ask(r, w) for r, w in conns[i:i + 500]), return_exceptions=True)
        again += sum(1 for x in results if x is True)
    print("idle clients answered again on their own connections: %d of %d" % (again, len(conns)))
    for r, w in conns:
        w.close()

asyncio.run(main())
PY
echo "[$(load)]"
