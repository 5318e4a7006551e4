#!/usr/bin/env bash
# start|stop a Firebird server on 127.0.0.1:3050 for the remote-mode tests.
#
# start: sets the test-only SYSDBA password ($VORN_TEST_FB_PASSWORD, default
# "pinecrest", the tests' default too) in the server's security database,
# starts Debian's /usr/sbin/firebird in the background and waits until the
# port answers. Exits non-zero when no server can be started here.
# stop: stops the server this script started.
set -uo pipefail

password="${VORN_TEST_FB_PASSWORD:-pinecrest}"
port=3050
state_dir="${TMPDIR:-/tmp}/vorn-firebird-server"
pid_file="$state_dir/firebird.pid"
log_file="$state_dir/firebird.log"
probe_db="$state_dir/probe.fdb"  # the security database takes no remote attachments
server_bin=/usr/sbin/firebird
security_db=/var/lib/firebird/3.0/system/security3.fdb
isql=$(command -v isql-fb || command -v isql || true)

port_open() { (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; }

our_server_running() {
  [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null
}

# Connects over TCP with the test password: proves the server is usable.
server_accepts_password() {
  local probe
  probe=$(mktemp)
  echo "select 1 from rdb\$database;" >"$probe"
  ISC_USER=SYSDBA ISC_PASSWORD="$password" timeout 10 "$isql" -q -i "$probe" \
    "127.0.0.1/$port:$probe_db" >/dev/null 2>&1
  local rc=$?
  rm -f "$probe"
  return $rc
}

start() {
  if [ ! -x "$server_bin" ] || [ -z "$isql" ] || [ ! -f "$security_db" ]; then
    echo "firebird-server: Firebird server or isql not installed" >&2
    return 1
  fi
  mkdir -p "$state_dir"
  if port_open; then
    if server_accepts_password; then return 0; fi
    echo "firebird-server: port $port is taken by a server that refuses the test password" >&2
    return 1
  fi
  # Set the password through the embedded engine while no server holds the
  # security database. The statement goes through a file, not the command line.
  local sql
  sql=$(mktemp)
  chmod 600 "$sql"
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "${password//\'/\'\'}" >"$sql"
  if ! ISC_USER=SYSDBA "$isql" -q -i "$sql" "$security_db" >"$log_file" 2>&1; then
    rm -f "$sql"
    echo "firebird-server: cannot set the test password (see $log_file)" >&2
    return 1
  fi
  rm -f "$sql"
  chown firebird:firebird "$security_db" 2>/dev/null || true
  if [ ! -f "$probe_db" ]; then
    echo "create database '$probe_db';" | ISC_USER=SYSDBA "$isql" -q >>"$log_file" 2>&1 || {
      echo "firebird-server: cannot create $probe_db (see $log_file)" >&2
      return 1
    }
  fi

  # -d keeps it in the foreground of this background job, so its pid is ours.
  nohup "$server_bin" -d >>"$log_file" 2>&1 &
  echo $! >"$pid_file"
  for _ in $(seq 1 100); do
    if port_open && server_accepts_password; then return 0; fi
    if ! our_server_running; then break; fi
    sleep 0.2
  done
  echo "firebird-server: the server did not come up (see $log_file)" >&2
  stop
  return 1
}

stop() {
  if our_server_running; then
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pid_file"
  return 0
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
