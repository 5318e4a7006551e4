# The installer under wine, sourced by scripts/test-windows.sh (its wine
# prefix, port, helpers and Linux vorn-call): makes VORNSERVER-x64.msi and a
# higher-versioned one with scripts/package-windows.sh, then
#   - msiexec /i, quiet: the files, the service VORN_SERVER registered as
#     -install registers it, started by wine's service manager and answering,
#     the Start menu entry opening the monitor window;
#   - the higher version over it: DATA\, LOG\ and server.txt kept, one
#     product left, the service answering again;
#   - msiexec /x: the service stopped and removed, the programs gone, DATA\,
#     LOG\ and server.txt still there.
# The installers' tables go to build/windows/msi-test/tables.txt.

msi_test="$root/$build/msi-test"
msi_dir="$WINEPREFIX/drive_c/VORNSERVER"
msi_key='HKLM\SYSTEM\CurrentControlSet\Services\VORN_SERVER'

msi_uninstall_leftovers() {  # what an earlier, broken run may have left
  local msi
  for msi in "$msi_test"/*/VORNSERVER-x64.msi; do
    [ -e "$msi" ] && wine msiexec /x "$msi" /qn >/dev/null 2>&1 || true
  done
  remove_service
  rm -rf "$msi_dir"
}

msi_service_state() { wine sc query VORN_SERVER 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }

msi_wait_state() {  # msi_wait_state <state>: within 60 s
  for _ in $(seq 1 120); do
    [ "$(msi_service_state)" = "$1" ] && return 0
    sleep 0.5
  done
  echo "FAILED: the service is \"$(msi_service_state)\", not $1" >&2
  return 1
}

msi_run() {  # msi_run <description> <msiexec arguments...>: succeeds, quietly
  # 3010 (seen as 194) is success with a file still in use, replaced at the
  # next restart: wine's installer does not wait for the stopping service.
  local what=$1 rc=0
  shift
  wine msiexec "$@" /qn || rc=$?
  case $rc in
    0) echo "ok: $what" ;;
    194) echo "ok: $what (a file in use is replaced at the next restart)" ;;
    *) echo "FAILED: $what: msiexec ended with $rc" >&2; exit 1 ;;
  esac
}

# Windows Installer waits for the service to stop before it replaces or
# removes its program; wine's does not, and under load the new install then
# meets the old service still marked for deletion. The test waits as
# Windows Installer would, before an upgrade and an uninstall.
msi_stop_service() {
  wine sc stop VORN_SERVER >/dev/null 2>&1 || true
  msi_wait_state STOPPED
  for _ in $(seq 1 120); do
    ps -eo args= | grep -q '^C:.VORNSERVER.VORNSERVER\.exe' || return 0
    sleep 0.5
  done
  echo "FAILED: the stopped service's process did not end" >&2
  return 1
}

msi_products() {  # how many products named VORNSERVER wine's installer keeps
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName.*REG_SZ.*VORNSERVER$' || true
}

echo "== the installer (VORNSERVER-x64.msi)"
msi_uninstall_leftovers
rm -rf "$msi_test" && mkdir -p "$msi_test/1.0" "$msi_test/1.1"
scripts/package-windows.sh "$msi_test/1.0" >/dev/null
VORN_MSI_VERSION=1.0.1.0 scripts/package-windows.sh "$msi_test/1.1" >/dev/null
msi_v1="$msi_test/1.0/VORNSERVER-x64.msi"
msi_v2="$msi_test/1.1/VORNSERVER-x64.msi"
{
  echo "# msiinfo suminfo"
  msiinfo suminfo "$msi_v1"
  for table in Property Directory Component File CreateFolder ServiceInstall ServiceControl Shortcut \
    CustomAction Upgrade InstallExecuteSequence; do
    echo
    echo "# msiinfo export $table"
    msiinfo export "$msi_v1" "$table"
  done
} >"$msi_test/tables.txt"
mkdir -p "$msi_test/dump" && msidump -d "$msi_test/dump" "$msi_v1" >/dev/null
expect "the installer's service table" $'VORN_SERVER\tVORN_SERVER\tVORN_Server\t16\t2\t1' \
  msiinfo export "$msi_v1" ServiceInstall
fbclient_in_msi=no
msiinfo export "$msi_v1" File | grep -q '^fbclient.dll' && fbclient_in_msi=yes
echo "ok: tables in $msi_test/tables.txt (fbclient.dll in it: $fbclient_in_msi)"

msi_run "msiexec /i, quiet" /i "$msi_v1"
for f in VORNSERVER.exe vorn-call.exe README-Windows.txt sql/schema.sql sql/demo_data.sql; do
  [ -f "$msi_dir/$f" ] || { echo "FAILED: C:\\VORNSERVER\\$f was not installed" >&2; exit 1; }
done
[ -d "$msi_dir/DATA" ] || { echo "FAILED: no DATA\\ made" >&2; exit 1; }
if [ "$fbclient_in_msi" = yes ]; then
  for f in bin/fbclient.dll licences/IPLicense.txt licences/IDPLicense.txt licences/libtommath-LICENSE.txt; do
    [ -f "$msi_dir/$f" ] || { echo "FAILED: C:\\VORNSERVER\\$f was not installed" >&2; exit 1; }
  done
fi
echo "ok: the files in C:\\VORNSERVER"
expect "the service's display name" "VORN_Server" wine reg query "$msi_key" /v DisplayName
expect "its description" "VORN SERVER." wine reg query "$msi_key" /v Description
expect "started automatically" "0x2" wine reg query "$msi_key" /v Start
expect "its program" 'C:\VORNSERVER\VORNSERVER.exe' wine reg query "$msi_key" /v ImagePath
msi_wait_state RUNNING
wait_answering
expect_exact "the installed service answers" "1" quiet_call -s NEW Logon Who=a Action=OFF
wait_log "$msi_dir" "SERVER STARTED on Port"

# The Start menu entry: the monitor window, once the service leaves it the
# port.
# (All users' Start menu on Windows; wine's installer puts it in the user's.)
shortcut=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/VORNSERVER.lnk' | head -n 1)
[ -n "$shortcut" ] || { echo "FAILED: no Start menu entry VORNSERVER.lnk" >&2; exit 1; }
wine sc stop VORN_SERVER >/dev/null
msi_wait_state STOPPED
wine start /unix "$shortcut" >/dev/null 2>&1
wait_answering
expect "the Start menu entry opens the monitor window" "status=0" \
  bash -c "wine '$root/$build/bin/vorn-show-monitor.exe'; echo status=\$?"
wine taskkill /im VORNSERVER.exe >/dev/null 2>&1
for _ in $(seq 1 60); do
  call -s NEW Logon Who=x Action=OFF >/dev/null 2>&1 || break
  sleep 0.5
done
wine sc start VORN_SERVER >/dev/null
msi_wait_state RUNNING
wait_answering

# What an administrator and the program leave there.
printf 'SERVERIP:127.0.0.1\r\nSERVERPATH:C:\\VORNDB\r\n' >"$msi_dir/server.txt"
echo "the database" >"$msi_dir/DATA/VORN.FDB"
log_files=$(ls "$msi_dir/LOG")
[ -n "$log_files" ] || { echo "FAILED: the service wrote no log" >&2; exit 1; }

msi_stop_service
msi_run "the higher version over it" /i "$msi_v2"
expect_exact "one product left" "1" msi_products
expect "server.txt kept" 'SERVERPATH:C:\VORNDB' cat "$msi_dir/server.txt"
expect "DATA\\ kept" "the database" cat "$msi_dir/DATA/VORN.FDB"
for f in $log_files; do
  [ -f "$msi_dir/LOG/$f" ] || { echo "FAILED: LOG\\$f lost in the upgrade" >&2; exit 1; }
done
echo "ok: LOG\\ kept"
msi_wait_state RUNNING
wait_answering
expect_exact "the upgraded service answers" "1" quiet_call -s NEW Logon Who=a Action=OFF

msi_stop_service
msi_run "msiexec /x, quiet" /x "$msi_v2"
expect "the service removed" "status=1" bash -c "wine sc query VORN_SERVER >/dev/null 2>&1; echo status=\$?"
for _ in $(seq 1 60); do  # the stopped service's process may still be ending
  "$linux_call" -p "$port" -t 5 -s NEW Logon Who=x Action=OFF >/dev/null 2>&1 || break
  sleep 0.5
done
if "$linux_call" -p "$port" -t 5 -s NEW Logon Who=x Action=OFF >/dev/null 2>&1; then
  echo "FAILED: something still answers on port $port after the uninstall" >&2
  exit 1
fi
echo "ok: nobody answers"
for f in vorn-call.exe README-Windows.txt sql bin licences; do
  [ ! -e "$msi_dir/$f" ] || { echo "FAILED: C:\\VORNSERVER\\$f left after the uninstall" >&2; exit 1; }
done
[ -z "$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/VORNSERVER.lnk')" ] ||
  { echo "FAILED: the Start menu entry left after the uninstall" >&2; exit 1; }
echo "ok: the programs and the Start menu entry removed"
# Wine's installer asks the service to stop and removes the files at once,
# without waiting for the stop as Windows Installer does: the program that
# is still ending stays behind.
[ ! -e "$msi_dir/VORNSERVER.exe" ] || echo "note: VORNSERVER.exe, still running as the service stopped, left by wine's installer"
expect_exact "no product left" "0" msi_products
expect "DATA\\ kept by the uninstall" "the database" cat "$msi_dir/DATA/VORN.FDB"
expect "server.txt kept by the uninstall" 'SERVERIP:127.0.0.1' cat "$msi_dir/server.txt"
[ -n "$(ls "$msi_dir/LOG")" ] || { echo "FAILED: LOG\\ lost in the uninstall" >&2; exit 1; }
echo "ok: LOG\\ kept by the uninstall"
rm -rf "$msi_dir"
