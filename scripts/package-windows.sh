#!/usr/bin/env bash
# Makes VORNSERVER-win64.zip and the installer VORNSERVER-x64.msi: the
# Windows programs (cross-built with the "windows" preset), Firebird's client
# library built from Debian's sources (scripts/build-fbclient-windows.sh)
# with its licence texts, the demo database's SQL and a short set-up text.
#
#   scripts/package-windows.sh [output-folder]   (default build/windows)
#
# VORN_MSI_VERSION=<a.b.c.d> gives the installer another version than the
# program's (the upgrade test installs a higher one over a lower).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="${1:-build/windows}"
build=build/windows
program_version=$(sed -n 's/.*kProgramVersion\[\] = "\(.*\)";/\1/p' src/shell/usage_text.h)
msi_version="${VORN_MSI_VERSION:-$program_version}"

cmake --preset windows >/dev/null
cmake --build "$build" -j "$(nproc)" --target VORNSERVER vorn-call

stage="$build/package/VORNSERVER"
rm -rf "$build/package" && mkdir -p "$stage/bin" "$stage/DATA" "$stage/sql"
for exe in VORNSERVER.exe vorn-call.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/bin/$exe"
done
cp db/schema.sql db/demo_data.sql "$stage/sql/"
# Firebird's sources are under the IPL/IDPL, file by file: the DLL travels
# with the licence texts and with what it was built from.
fbclient=$(scripts/build-fbclient-windows.sh | tail -n 1)
fbclient_dir=$(dirname "$fbclient")
cp "$fbclient" "$stage/bin/fbclient.dll"
mkdir -p "$stage/licences"
for f in IPLicense.txt IDPLicense.txt libtommath-LICENSE.txt; do
  sed 's/\r*$/\r/' "$fbclient_dir/$f" >"$stage/licences/$f"
done
fbclient_source=$(sed 's/^/  /' "$fbclient_dir/SOURCE.txt")
# Text files in Windows line ends, so that Notepad shows them as meant.
sed 's/$/\r/' >"$stage/README-Windows.txt" <<'TEXT'
VORNSERVER for Windows (64-bit)
===============================

What is in this folder
  VORNSERVER.exe   the server (HTTP port 8181, path /biolife)
  vorn-call.exe    the command-line client: vorn-call.exe --help
  bin\             fbclient.dll, Firebird's client library (see below)
  licences\        the licence texts of fbclient.dll
  DATA\            the database VORN.FDB for the embedded mode
  sql\             the demo database: schema.sql, then demo_data.sql

The installer
  VORNSERVER-x64.msi installs all of this in C:\VORNSERVER (another
  folder: msiexec /i VORNSERVER-x64.msi INSTALLDIR=D:\VORNSERVER), registers
  and starts the service VORN_SERVER (below) and adds the Start menu entry
  VORNSERVER, which opens the monitor window (stop the service first: both
  listen on the same port). It is not installed under Program Files: the
  program writes DATA\ and LOG\ beside itself, as the service and as the
  user who opens the window. An upgrade and an uninstall keep DATA\, LOG\
  and server.txt; the uninstall stops and removes the service.
  Quiet: msiexec /i VORNSERVER-x64.msi /qn   and   msiexec /x ... /qn

Firebird
  bin\fbclient.dll is Firebird's client library (64-bit), enough to reach a
  Firebird 3 (or later) server named in server.txt (see below): it needs no
  other file beside it. It was built from Debian's sources:
@FBCLIENT_SOURCE@
  Firebird's code is under the InterBase Public License and the Initial
  Developer's Public License (licences\IPLicense.txt, IDPLicense.txt), its
  big-number library libtommath is public domain (licences\). The sources
  are Debian's source packages named above (apt-get source firebird3.0
  libtommath on Debian 12, or https://sources.debian.org/); our patches
  are in the VORN server's sources, deploy/windows/firebird/.
  It has no embedded engine: for the embedded mode (no server.txt) copy the
  files of Firebird's Windows "zip kit" (3.0 or later, 64-bit) into bin\,
  replacing fbclient.dll: fbclient.dll with the DLLs it needs (msvcp*.dll,
  vcruntime*.dll, icu*.dll, ib_util.dll), firebird.conf, firebird.msg,
  icudt*.dat, and the folders plugins\ (with engine12.dll), intl\ and the
  other folders of the kit. Without them the server says so in its log
  (and in a box when started by hand).

Database
  Without a file server.txt beside VORNSERVER.exe the database is
  DATA\VORN.FDB, opened through the embedded engine in bin\. To make the
  demo database there, with Firebird's isql (from the kit):
    bin\isql.exe -user SYSDBA
      SQL> CREATE DATABASE 'DATA\VORN.FDB' DEFAULT CHARACTER SET UTF8;
      SQL> INPUT sql\schema.sql;
      SQL> INPUT sql\demo_data.sql;
      SQL> COMMIT; QUIT;
  With a server.txt of two lines
    SERVERIP:192.168.1.10
    SERVERPATH:D:\Database
  the database D:\Database\VORN.FDB is opened on that Firebird server.
  The database account is read from the environment variables
  VORN_DB_USER and VORN_DB_PASSWORD (defaults SYSDBA / pinecrest).

Running it
  Start VORNSERVER.exe: it lives in the notification area ("Máy chủ VORN");
  "Hiện" shows the window with the running log, "Thoát" ends it. Without a
  desktop it prints its events to the console it was started from and stops
  on Ctrl+C. VORNSERVER.exe --help lists its switches, files and
  environment variables (VORN_PORT, VORN_BIND, VORN_DB_USER,
  VORN_DB_PASSWORD).

The Windows service
  In a command prompt run as administrator:
    VORNSERVER.exe -install     installs the service VORN_SERVER
                                (display name VORN_Server, automatic start,
                                restarted a minute after a crash)
    sc start VORN_SERVER        starts it;  sc stop VORN_SERVER  stops it
    VORNSERVER.exe -uninstall   removes it
  Add -silent to leave out the result message. A service gets the system's
  environment variables (System Properties > Environment Variables).

Log
  One file per day in LOG\ beside the program, for example
  LOG\VORNSERVER.exe.2024_03_05.log; in %TEMP%\LOG\ when LOG\ cannot be made.
TEXT

readme="$stage/README-Windows.txt"
awk -v src="$(printf '%s' "$fbclient_source" | sed 's/$/\r/')" '$0 == "@FBCLIENT_SOURCE@\r" { print src; next } { print }' \
  "$readme" >"$readme.new" && mv "$readme.new" "$readme"

zip_file="$(cd "$out" && pwd)/VORNSERVER-win64.zip"
rm -f "$zip_file"
(cd "$build/package" && zip -qr -X "$zip_file" VORNSERVER)
echo "wrote $zip_file"

msi_file="$(cd "$out" && pwd)/VORNSERVER-x64.msi"
rm -f "$msi_file"
# wixl takes the staged files by paths relative to where it runs.
(cd "$build/package" && wixl -a x64 -D Stage=VORNSERVER -D Version="$msi_version" -D FbClient=yes \
  -o "$msi_file" "$root/deploy/windows/vornserver.wxs")
echo "wrote $msi_file"
