#!/usr/bin/env bash
# The Windows build and its tests under wine: cross-builds the "windows"
# preset (VORNSERVER.exe, vorn-call.exe and the unit tests), then runs
#   1. the unit tests through ctest (window tests one at a time, on Xvfb),
#   2. VORNSERVER.exe end to end against the Linux vorn-call over loopback,
#   3. the service through wine's service control manager,
#   4. the database path: VORNSERVER.exe with the Windows Firebird client we
#      build (scripts/build-fbclient-windows.sh) against a Firebird server of
#      this script's own, the nine functions, faults and the service,
#   5. the entry without its window (scripts/test-windows-entry.sh),
#   6. the packages and the installer (scripts/test-windows-msi.sh).
# Usage: scripts/test-windows.sh [<Linux build folder with bin/vorn-call>]
# VORN_WINDOWS_UNIT=0 leaves the unit tests out (when working on 2 and 3).
# Everything wine keeps lives in build/windows/wineprefix; the wineserver and
# the Xvfb started here are stopped again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build="${1:-build/ci}"
[[ "$linux_build" = /* ]] || linux_build="$root/$linux_build"
linux_call="$linux_build/bin/vorn-call"
build=build/windows
[ -x "$linux_call" ] || { echo "test-windows: $linux_call is missing (build the Linux tree first)" >&2; exit 1; }

cmake --preset windows >/dev/null
cmake --build "$build" -j "$(nproc)"

# A free loopback port for the servers started here (8181 may be in use).
port=""
for p in $(seq 28181 28281); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "test-windows: no free port" >&2; exit 1; }
export VORN_PORT=$port
admin_port=""  # the operators' port of the program started by hand
for p in $(seq $((port + 1)) 28381); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then admin_port=$p; break; fi
done
[ -n "$admin_port" ] || { echo "test-windows: no free admin port" >&2; exit 1; }

# A private X display for windows and the tray.
xvfb_pid=""
for n in $(seq 120 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  fi
done
[ -n "$xvfb_pid" ] || { echo "test-windows: no free X display" >&2; exit 1; }

export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
remove_service() {  # a service left by an earlier run would start with wine
  wine sc stop VORN_SERVER >/dev/null 2>&1 || true
  wine sc delete VORN_SERVER >/dev/null 2>&1 || true
}
fb_port=""
cleanup() {
  remove_service
  [ -n "$fb_port" ] && VORN_TEST_FB_PORT=$fb_port scripts/firebird-server.sh stop
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# A persistent wineserver and a booted prefix: otherwise every test pays the
# start-up, and ctest can hang on pipes inherited by wine's helpers.
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
remove_service
# Services get the system's environment from the registry, not ours: the
# port goes there, and wine starts again to take it up.
wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
  /v VORN_PORT /t REG_SZ /d "$port" /f >/dev/null
wineserver -k
wineserver -p
wine cmd /c exit >/dev/null 2>&1

if [ "${VORN_WINDOWS_UNIT:-1}" != 0 ]; then
  echo "== unit tests under wine"
  # The window tests share one desktop: one at a time. A test that fails is
  # run once more: now and then wine fails to start a program at all (no
  # output, a few hundredths of a second), and the same tests run on Linux,
  # under both sanitizers too, with no second chance.
  window_tests='TsrvMainWindow|ShowBoxWindow'
  ctest --test-dir "$build" --output-on-failure -j 2 --timeout 300 --repeat until-pass:2 -E "$window_tests"
  ctest --test-dir "$build" --output-on-failure --timeout 300 --repeat until-pass:2 -R "$window_tests"
fi

wine_pid=""
call() { "$linux_call" -p "$port" -t 30 "$@"; }
quiet_call() { call "$@" 2>/dev/null; }  # without the "session: ID" line
expect() {  # expect <description> <expected output> <command...>
  local what=$1 want=$2 got
  shift 2
  got=$("$@" 2>&1) || true
  if [[ "$got" != *"$want"* ]]; then
    echo "FAILED: $what: expected \"$want\", got:" >&2
    echo "$got" >&2
    exit 1
  fi
  echo "ok: $what"
}
expect_exact() {  # expect_exact <description> <expected output> <command...>
  local what=$1 want=$2 got
  shift 2
  got=$("$@" 2>&1) || true
  got=${got//$'\r'/}
  if [[ "$got" != "$want" ]]; then
    echo "FAILED: $what: expected \"$want\", got:" >&2
    echo "$got" >&2
    exit 1
  fi
  echo "ok: $what"
}
wait_answering() {  # until the server at $port answers, at most 60 s
  for _ in $(seq 1 120); do
    if call -s NEW Logon Who=x Action=OFF >/dev/null 2>&1; then return 0; fi
    sleep 0.5
  done
  echo "FAILED: nobody answers on port $port" >&2
  return 1
}
wait_log() {  # wait_log <program folder> <text>: in its log within 60 s
  for _ in $(seq 1 120); do
    if grep -qs -- "$2" "$1"/LOG/VORNSERVER.exe.*.log; then return 0; fi
    sleep 0.5
  done
  echo "FAILED: \"$2\" not in the log of $1" >&2
  return 1
}

echo "== VORNSERVER.exe end to end (port $port)"
# A folder name outside the ANSI code page and with a blank, as installs have.
e2e="$build/e2e/thư mục"
rm -rf "$build/e2e" && mkdir -p "$e2e"
cp "$build/bin/VORNSERVER.exe" "$build/bin/vorn-call.exe" "$e2e/"
VORN_ADMIN_PORT=$admin_port wine "$e2e/VORNSERVER.exe" >"$e2e/out.txt" 2>&1 &
wine_pid=$!
wait_answering
session=$(call -s NEW Logon Who=admin Action=OFF 2>&1 >/dev/null | sed -n 's/^session: //p')
[ ${#session} -eq 32 ] || { echo "FAILED: session ID \"$session\"" >&2; exit 1; }
echo "ok: a new session $session"
expect_exact "a plain value in the session" "1" call -s "$session" Logon Who=admin Action=OFF
expect "an unknown session" "410" call -s 0123456789ABCDEF0123456789ABCDEF Logon Who=a Action=OFF
expect_exact "a compressed request of several calls" $'1\n\n1\n\n1' call -z -s "$session" \
  Logon Who=a Action=OFF + Logon Who=b Action=OFF + Logon Who=c Action=OFF
expect "an unknown function" 'Function "nosuch" not found.' call nosuch x=1
expect "a database call without the client library" "Cannot load the Firebird client library fbclient.dll" \
  call select table='select * from dmdv'
expect_exact "vorn-call.exe against it" "1" wine "$e2e/vorn-call.exe" -p "$port" -s "$session" Logon Who=a Action=OFF
admin="http://127.0.0.1:$admin_port"
expect "the admin port's /live" "OK" curl -fsS --max-time 10 "$admin/live"
expect "/metrics counts the calls" "counted" bash -c "curl -fsS --max-time 10 '$admin/metrics' |
  grep -qE '^vorn_function_calls_total\{function=\"Logon\"\} [1-9]' && echo counted"
expect "/metrics's content type" "text/plain; version=0.0.4; charset=utf-8" \
  curl -fsS --max-time 10 -o /dev/null -w '%{content_type}' "$admin/metrics"
wine taskkill /im VORNSERVER.exe >/dev/null 2>&1
for _ in $(seq 1 60); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$wine_pid" 2>/dev/null; then echo "FAILED: VORNSERVER.exe did not end on WM_CLOSE" >&2; exit 1; fi
wait "$wine_pid" || { echo "FAILED: VORNSERVER.exe ended with status $?" >&2; exit 1; }
wine_pid=""
wait_log "$e2e" "SERVER STOPPED."
echo "ok: closed cleanly"

echo "== the service through the service control manager"
svc="$build/service/máy chủ"  # the service's command line needs its quotes
rm -rf "$build/service" && mkdir -p "$svc"
cp "$build/bin/VORNSERVER.exe" "$svc/"
wine "$svc/VORNSERVER.exe" -install -silent
expect "registered with its display name" "VORN_Server" wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\VORN_SERVER' /v DisplayName
expect "its description" "VORN SERVER." wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\VORN_SERVER' /v Description
expect "a second install fails" "status=1" bash -c "wine '$svc/VORNSERVER.exe' -install -silent; echo status=\$?"
wine sc start VORN_SERVER >/dev/null
wait_answering
expect_exact "the service answers" "1" quiet_call -s NEW Logon Who=a Action=OFF
wine sc stop VORN_SERVER >/dev/null
wait_log "$svc" "SERVER STOPPED."
echo "ok: the stop is logged"
for _ in $(seq 1 60); do
  wine sc query VORN_SERVER 2>/dev/null | grep -q STOPPED && break
  sleep 0.5
done
expect "reported stopped" "STOPPED" wine sc query VORN_SERVER
wine "$svc/VORNSERVER.exe" -uninstall -silent
expect "removed" "status=1" bash -c "wine sc query VORN_SERVER >/dev/null 2>&1; echo status=\$?"
echo "== the database path (Firebird client built from Debian's sources)"
fbclient=$(scripts/build-fbclient-windows.sh | tail -n 1)
[ -s "$fbclient" ] || { echo "FAILED: no Windows Firebird client was built" >&2; exit 1; }
# A Firebird server of our own (Srp, wire encryption required: Firebird 3's
# defaults), which the fault test may stop: never the shared one.
fb_port="${VORN_WINDOWS_FB_PORT:-}"
if [ -z "$fb_port" ]; then
  for p in $(seq 3075 3099); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then fb_port=$p; break; fi
  done
fi
[ -n "$fb_port" ] || { echo "FAILED: no free port for a Firebird server" >&2; exit 1; }
fb() { VORN_TEST_FB_PORT=$fb_port scripts/firebird-server.sh "$@"; }
fb start
fb_data="$root/$build/dbpath/data"
rm -rf "$build/dbpath" && mkdir -p "$fb_data" && chmod 0777 "$fb_data"
{
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE '127.0.0.1/$fb_port:$fb_data/VORN.FDB' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
  echo "INPUT '$root/db/schema.sql';"
  echo "INPUT '$root/db/demo_data.sql';"
  echo "COMMIT;"
} >"$build/dbpath/create.sql"
ISC_USER=SYSDBA ISC_PASSWORD="${VORN_TEST_FB_PASSWORD:-pinecrest}" timeout 60 isql-fb -q -b \
  -i "$build/dbpath/create.sql" || { echo "FAILED: cannot create the database" >&2; exit 1; }
# A program folder as an install has it: bin\fbclient.dll beside the program,
# server.txt naming the server, a folder name with Vietnamese letters and a
# blank.
db_app() {  # db_app <folder>: the program and our client there
  mkdir -p "$1/bin"
  cp "$build/bin/VORNSERVER.exe" "$1/"
  cp "$fbclient" "$1/bin/fbclient.dll"
}
dbe="$build/dbpath/thư mục máy chủ"
db_app "$dbe"
printf 'SERVERIP:127.0.0.1/%s\r\nSERVERPATH:%s\r\n' "$fb_port" "$fb_data" >"$dbe/server.txt"
wine "$dbe/VORNSERVER.exe" >"$dbe/out.txt" 2>&1 &
wine_pid=$!
wait_answering
VORN_RUNNING_SERVER_PORT=$port VORN_RUNNING_SERVER_FB="127.0.0.1/$fb_port" \
  VORN_RUNNING_SERVER_DB="$fb_data/VORN.FDB" "$linux_build/bin/vorn_running_server_tests" ||
  { echo "FAILED: the functions against VORNSERVER.exe (log: $dbe/LOG)" >&2; exit 1; }
echo "ok: the nine functions on the database"
expect "Logon2 through vorn-call" "Nguyễn Văn Quản Trị" call Logon2 UName=admin MA_DV2=DV01 UPass=demo123
expect "a wrong password through vorn-call" "Mật khẩu không đúng" call Logon2 UName=admin MA_DV2=DV01 UPass=sai

# The Firebird server stops while calls run: they fail with Firebird's
# message within seconds, calls that need no database are still served; once
# it is back the next call succeeds.
(
  while :; do quiet_call select table='select count(*) from TS_DAT' >/dev/null 2>&1 || true; sleep 0.2; done
) &
load_pid=$!
sleep 2
fb stop
started=$SECONDS
got=$(call select table='select * from dmdv' 2>&1) && { echo "FAILED: a select with Firebird stopped answered: $got" >&2; exit 1; }
took=$((SECONDS - started))
kill "$load_pid" 2>/dev/null; wait "$load_pid" 2>/dev/null || true
case "$got" in
  *"error: "*network*|*"error: "*connection*|*"error: "*"Unable to complete"*) ;;
  *) echo "FAILED: with Firebird stopped a select gave: $got" >&2; exit 1 ;;
esac
[ "$took" -le 20 ] || { echo "FAILED: the failing select took ${took} s" >&2; exit 1; }
echo "ok: with Firebird stopped a call fails in ${took} s: $(echo "$got" | head -n 1)"
expect_exact "a call without the database still served" "1" quiet_call -s NEW Logon Who=a Action=OFF
fb start
expect "the next call after Firebird is back" "Phòng Tài chính" call select table='select ten_dv2 from dmdv order by ma_dv2'

# The window ends; then the embedded mode without an engine says so.
wine taskkill /im VORNSERVER.exe >/dev/null 2>&1
for _ in $(seq 1 60); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$wine_pid" 2>/dev/null; then echo "FAILED: VORNSERVER.exe did not end on WM_CLOSE" >&2; exit 1; fi
wait "$wine_pid" || { echo "FAILED: VORNSERVER.exe ended with status $?" >&2; exit 1; }
wine_pid=""
emb="$build/dbpath/nhúng không engine"
db_app "$emb"
wine "$emb/VORNSERVER.exe" -install -silent
wine sc start VORN_SERVER >/dev/null
wait_answering
wait_log "$emb" "không có bộ máy Firebird nhúng (bin.plugins.engine12.dll)"
expect "the log names server.txt and the kit's files in bin\\" "hoặc chép các tệp của bộ Firebird cho Windows (bản zip) vào bin" \
  bash -c "cat '$emb'/LOG/*.log"
expect "server.txt named as the other way out" "tệp server.txt chỉ tới máy chủ" bash -c "cat '$emb'/LOG/*.log"
wine sc stop VORN_SERVER >/dev/null
wait_log "$emb" "SERVER STOPPED."
wine "$emb/VORNSERVER.exe" -uninstall -silent

# The service on the database: installed, started, answering a database
# call, stopped.
dbs="$build/dbpath/dịch vụ có dữ liệu"
db_app "$dbs"
cp "$dbe/server.txt" "$dbs/"
wine "$dbs/VORNSERVER.exe" -install -silent
wine sc start VORN_SERVER >/dev/null
wait_answering
expect "the service answers a database call" "Văn phòng Sở" call select table='select TEN2 from dmdv where ma_dv2 = :dv' qpara:='[{pname=dv, pvalue=DV02}]'
wine sc stop VORN_SERVER >/dev/null
wait_log "$dbs" "SERVER STOPPED."
for _ in $(seq 1 60); do
  wine sc query VORN_SERVER 2>/dev/null | grep -q STOPPED && break
  sleep 0.5
done
expect "the database service reported stopped" "STOPPED" wine sc query VORN_SERVER
wine "$dbs/VORNSERVER.exe" -uninstall -silent
fb stop

. scripts/test-windows-entry.sh
. scripts/test-windows-msi.sh
echo "== Windows tests passed"
