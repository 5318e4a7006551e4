#!/usr/bin/env bash
# Takes screenshots of VORNSERVER.exe's Win32 monitor window and message box
# under wine on a virtual X server (Xvfb), for a person to look at: no pixel
# is checked.
#
#   scripts/screenshot-windows.sh [output-folder]   (default build/windows/screenshots)
#
# Cross-builds the "windows" preset's VORNSERVER.exe, runs a copy of it in a
# temporary folder, lets clients connect and leave, shows the window as a
# double click on the tray icon would (vorn-show-monitor.exe), and writes
# monitor.png and showbox.png. VORN_PORT picks the port (default: a free one
# from 28181 on).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/windows
out="${1:-$build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xwd >/dev/null || need+=(x11-apps)
command -v xwininfo >/dev/null || need+=(x11-utils)
[ -x /usr/bin/convert-im6.q16 ] || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake --preset windows >/dev/null
cmake --build "$build" -j 2 --target VORNSERVER vorn-show-monitor

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port="${VORN_PORT:-}"
if [ -z "$port" ]; then
  for p in $(seq 28181 28281); do if port_free "$p"; then port=$p; break; fi; done
fi
export VORN_PORT=$port

display_number=120
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
wineserver -p
wine cmd /c exit >/dev/null 2>&1

# Waits until a window of that name is mapped; prints its geometry as WxH+X+Y.
window_geometry() {
  local name="$1" info
  for _ in $(seq 1 300); do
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

# The monitor window, shown from the tray after two clients came and went
# and with a third one connected.
mkdir "$work/monitor"
cp "$build/bin/VORNSERVER.exe" "$work/monitor/"
wine "$work/monitor/VORNSERVER.exe" >"$work/monitor.out" 2>&1 &
for _ in $(seq 1 120); do port_free "$port" || break; sleep 0.5; done
for _ in 1 2; do
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  sleep 0.3
  exec 3>&-
  sleep 0.3
done
exec 3<>"/dev/tcp/127.0.0.1/$port"  # one client stays connected
wine "$build/bin/vorn-show-monitor.exe"
geometry=$(window_geometry "Máy chủ VORN")
sleep 1
capture "$geometry" "$out/monitor.png"
exec 3>&-
wine taskkill /im VORNSERVER.exe >/dev/null 2>&1 || true

# The message box: the configuration warning of a server.txt without a path.
mkdir "$work/showbox"
cp "$build/bin/VORNSERVER.exe" "$work/showbox/"
printf 'SERVERIP:10.0.0.5\r\n' >"$work/showbox/server.txt"
wine "$work/showbox/VORNSERVER.exe" >"$work/showbox.out" 2>&1 &
geometry=$(window_geometry "Chú ý")
sleep 1
capture "$geometry" "$out/showbox.png"
