#!/usr/bin/env bash
# Makes VORNSERVER-win64.zip: the Windows programs (cross-built with the
# "windows" preset), the demo database's SQL and a short set-up text.
#
#   scripts/package-windows.sh [output-folder]   (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/windows}"
build=build/windows

cmake --preset windows >/dev/null
cmake --build "$build" -j "$(nproc)" --target VORNSERVER vorn-call

stage="$build/package/VORNSERVER"
rm -rf "$build/package" && mkdir -p "$stage/bin" "$stage/DATA" "$stage/sql"
for exe in VORNSERVER.exe vorn-call.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/bin/$exe"
done
cp db/schema.sql db/demo_data.sql "$stage/sql/"
# Text files in Windows line ends, so that Notepad shows them as meant.
sed 's/$/\r/' >"$stage/README-Windows.txt" <<'TEXT'
VORNSERVER for Windows (64-bit)
===============================

What is in this folder
  VORNSERVER.exe   the server (HTTP port 8181, path /biolife)
  vorn-call.exe    the command-line client: vorn-call.exe --help
  bin\             Firebird's Windows files go here (see below)
  DATA\            the database VORN.FDB for the embedded mode
  sql\             the demo database: schema.sql, then demo_data.sql

Firebird (3.0 or later, 64-bit)
  Copy the files of Firebird's Windows "zip kit" into bin\ beside
  VORNSERVER.exe: fbclient.dll with the DLLs it needs (msvcp*.dll,
  vcruntime*.dll, icu*.dll, ib_util.dll), firebird.conf, firebird.msg,
  icudt*.dat, and the folders plugins\ (with engine12.dll for the embedded
  mode), intl\ and the other folders of the kit.
  Without bin\fbclient.dll the server uses the fbclient.dll that a
  Firebird installation put on the system path.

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
  "Hiện" shows the window with the running log, "Thoát" ends it.

The Windows service
  In a command prompt run as administrator:
    VORNSERVER.exe -install     installs the service VORN_SERVER
                                (display name VORN_Server, automatic start)
    sc start VORN_SERVER        starts it;  sc stop VORN_SERVER  stops it
    VORNSERVER.exe -uninstall   removes it
  Add -silent to leave out the result message. A service gets the system's
  environment variables (System Properties > Environment Variables).

Log
  One file per day in LOG\ beside the program, for example
  LOG\VORNSERVER.exe.2024_03_05.log; in %TEMP%\LOG\ when LOG\ cannot be made.
TEXT

zip_file="$(cd "$out" && pwd)/VORNSERVER-win64.zip"
rm -f "$zip_file"
(cd "$build/package" && zip -qr -X "$zip_file" VORNSERVER)
echo "wrote $zip_file"
