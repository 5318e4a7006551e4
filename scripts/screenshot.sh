#!/usr/bin/env bash
# Takes screenshots of the monitor window and of the message box under a
# virtual X server (Xvfb), for a person to look at: no pixel is checked.
#
#   scripts/screenshot.sh [build-folder] [output-folder]
#
# Builds VORNSERVER with the GUI in the build folder (default build/screenshot),
# runs a copy of it in a temporary folder on its own display, lets a client
# connect and leave, and writes monitor.png and showbox.png to the output
# folder (default <build-folder>/screenshots). VORN_PORT picks the port (default 8181, or a
# free one when 8181 is taken). VORNSERVER=<path> uses that program instead
# of building one.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/screenshot}"
out="${2:-$build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xwd >/dev/null || need+=(x11-apps)
command -v xwininfo >/dev/null || need+=(x11-utils)
[ -x /usr/bin/convert-im6.q16 ] || command -v convert >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

program="${VORNSERVER:-}"
if [ -z "$program" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j 2 --target VORNSERVER
  program="$build/bin/VORNSERVER"
fi

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port="${VORN_PORT:-8181}"
if ! port_free "$port"; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi

display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# Waits until a window of that name is mapped; prints its geometry as WxH+X+Y.
window_geometry() {
  local name="$1" info
  for _ in $(seq 1 200); do
    if info=$(xwininfo -name "$name" 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"; then
      local x y w h
      x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
      y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
      w=$(awk '/Width:/ {print $2}' <<<"$info")
      h=$(awk '/Height:/ {print $2}' <<<"$info")
      echo "${w}x${h}+${x}+${y}"
      return 0
    fi
    sleep 0.1
  done
  echo "window '$name' did not appear" >&2
  return 1
}

capture() {  # geometry file
  xwd -root -silent | convert xwd:- -crop "$1" +repage "$2"
  echo "wrote $2"
}

# The monitor window. A bare X server has no notification area, so the
# window shows itself at start instead of hiding in the tray.
mkdir "$work/monitor"
cp "$program" "$work/monitor/VORNSERVER"
VORN_PORT="$port" "$work/monitor/VORNSERVER" >"$work/monitor.out" 2>&1 &
pids+=($!)
geometry=$(window_geometry "Máy chủ VORN")
for _ in 1 2; do
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  sleep 0.3
  exec 3>&-
  sleep 0.3
done
exec 3<>"/dev/tcp/127.0.0.1/$port"  # one client stays connected
sleep 0.7
capture "$geometry" "$out/monitor.png"
exec 3>&-

# The message box: the configuration warning of a server.txt without a path.
mkdir "$work/showbox"
cp "$program" "$work/showbox/VORNSERVER"
printf 'SERVERIP:10.0.0.5\r\n' >"$work/showbox/server.txt"
VORN_PORT="$port" "$work/showbox/VORNSERVER" >"$work/showbox.out" 2>&1 &
pids+=($!)
geometry=$(window_geometry "Chú ý")
sleep 0.5
capture "$geometry" "$out/showbox.png"
