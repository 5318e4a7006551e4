# The Windows entry without its window, sourced by scripts/test-windows.sh
# (its wine prefix, port, helpers and Linux vorn-call):
#   - --help, -h and --version print to the starter's output and end with 0,
#     starting nothing (no LOG\ made);
#   - a VORN_BIND that is no address is refused, with the reason, status 2;
#   - without a display the program logs why and runs as the console
#     monitor, printing the window's lines, on the address VORN_BIND names.
# Not here: its stop on Ctrl+C (wine delivers no console control event to
# a program started from a Unix shell; SIGINT does not reach the handler).

echo "== the entry: switches, VORN_BIND, no display"
entry="$build/entry/không màn hình"
rm -rf "$build/entry" && mkdir -p "$entry"
cp "$build/bin/VORNSERVER.exe" "$entry/"
entry_exe="$entry/VORNSERVER.exe"

expect_exact "--version" "VORNSERVER 1.0.0.0" wine "$entry_exe" --version
expect "--help" "Usage: VORNSERVER.exe [-install [-silent] | -uninstall [-silent]]" wine "$entry_exe" --help
expect "-h" "-install      register the Windows service VORN_SERVER" wine "$entry_exe" -h
expect "--help ends with 0" "status=0" bash -c "wine '$entry_exe' --help >/dev/null; echo status=\$?"
[ ! -e "$entry/LOG" ] || { echo "FAILED: asking for help started the log" >&2; exit 1; }
echo "ok: asking for help starts nothing"

expect_exact "a bad VORN_BIND is refused" $'VORN_BIND is not an IP address\nstatus=2' \
  bash -c "VORN_BIND=localhost wine '$entry_exe' 2>&1; echo status=\$?"
wait_log "$entry" "VORN_BIND is not an IP address"

# No display: the wine desktop lives on Xvfb, this program gets none.
env -u DISPLAY VORN_BIND=127.0.0.2 wine "$entry_exe" >"$entry/out.txt" 2>&1 &
entry_pid=$!
for _ in $(seq 1 120); do
  "$linux_call" -H 127.0.0.2 -p "$port" -t 5 -s NEW Logon Who=x Action=OFF >/dev/null 2>&1 && break
  kill -0 "$entry_pid" 2>/dev/null || { echo "FAILED: without a display it ended:" >&2; cat "$entry/out.txt" >&2; exit 1; }
  sleep 0.5
done
expect_exact "without a display it serves on VORN_BIND's address" "1" \
  bash -c "'$linux_call' -H 127.0.0.2 -p $port -t 30 -s NEW Logon Who=a Action=OFF 2>/dev/null"
if "$linux_call" -H 127.0.0.1 -p "$port" -t 5 -s NEW Logon Who=a Action=OFF >/dev/null 2>&1; then
  echo "FAILED: VORN_BIND=127.0.0.2 also answers on 127.0.0.1" >&2
  exit 1
fi
wait_log "$entry" "No desktop for the monitor window (no window can be created): running as the console monitor"
expect "the console monitor's lines" "Label1: Server started. Port: $port" cat "$entry/out.txt"
expect "a client's lines" "Client login: 127.0.0." cat "$entry/out.txt"
kill -9 "$entry_pid" 2>/dev/null || true
wait "$entry_pid" 2>/dev/null || true
