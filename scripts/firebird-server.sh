#!/usr/bin/env bash
# start|stop|kill9|status a private Firebird server for the remote-mode tests.
#
# The instance is ours alone: it runs Debian's /usr/sbin/firebird with a root
# folder of its own (FIREBIRD), so it reads our firebird.conf and a security
# database of its own, and keeps its lock files in a folder of its own
# (FIREBIRD_LOCK). The machine's Firebird installation, its SYSDBA password
# and any system server stay untouched, and no user or folder of the system
# server is needed. It listens on 127.0.0.1 only: Debian's
# "RemoteBindAddress = localhost" binds ::1 alone where localhost names both
# addresses, while the tests connect to 127.0.0.1.
#
# Settings (environment):
#   VORN_TEST_FB_PORT      port (default 3050, where the program itself looks)
#   VORN_TEST_FB_PASSWORD  SYSDBA password (default "pinecrest", the tests' too)
#   VORN_TEST_FB_STATE     state folder (default $TMPDIR/vorn-firebird-<port>)
# start waits until the server takes a login over TCP, and exits non-zero,
# saying why, when no server can be started. kill9 ends it as a crash would,
# for the tests that need one.
set -uo pipefail

password="${VORN_TEST_FB_PASSWORD:-pinecrest}"
port="${VORN_TEST_FB_PORT:-3050}"
state_dir="${VORN_TEST_FB_STATE:-${TMPDIR:-/tmp}/vorn-firebird-$port}"
root="$state_dir/root"
pid_file="$state_dir/firebird.pid"
log_file="$state_dir/firebird.log"
probe_db="$state_dir/probe.fdb"
server_bin=/usr/sbin/firebird
isql=$(command -v isql-fb || command -v isql || true)
fb_lib=$(ls -d /usr/lib/*/firebird/3.0 2>/dev/null | head -n 1)

# The environment every process of this instance runs with.
instance_env=(env FIREBIRD="$root" FIREBIRD_LOCK="$state_dir/lock" FIREBIRD_TMP="$state_dir/tmp")

say() { echo "firebird-server: $*" >&2; }

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# Whether process $1 runs: a zombie has ended, though kill -0 still finds it
# until whoever inherited it reaps it.
alive() {
  local state
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

our_server_running() {
  [ -f "$pid_file" ] && alive "$(cat "$pid_file")"
}

# Connects over TCP with the test password: proves the server is usable.
server_accepts_password() {
  echo "select 1 from rdb\$database;" | ISC_USER=SYSDBA ISC_PASSWORD="$password" \
    timeout 10 "$isql" -q "127.0.0.1/$port:$probe_db" >/dev/null 2>&1
}

# Lays out the instance's root: our configuration, the packaged plugins and
# messages, a security database of its own holding the test password, and the
# database the login probe attaches to.
make_root() {
  rm -rf "$root" "$state_dir/lock" "$state_dir/tmp" "$probe_db"
  mkdir -p "$root" "$state_dir/lock" "$state_dir/tmp" || return 1
  local item
  for item in plugins intl UDF firebird.msg plugins.conf fbtrace.conf; do
    [ -e "$fb_lib/$item" ] && ln -s "$fb_lib/$item" "$root/$item"
  done
  cat >"$root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $root/security3.fdb
UdfAccess = None
CONF
  # The statements go through a file, not the command line, so the password
  # shows in no process list.
  local sql rc
  sql=$(mktemp)
  chmod 600 "$sql"
  {
    printf "create database '%s';\n" "$root/security3.fdb"
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "${password//\'/\'\'}"
    printf "create database '%s';\n" "$probe_db"
  } >"$sql"
  "${instance_env[@]}" ISC_USER=SYSDBA "$isql" -q -i "$sql" >"$log_file" 2>&1
  rc=$?
  rm -f "$sql"
  chmod 600 "$root/security3.fdb" 2>/dev/null
  return $rc
}

start() {
  if [ ! -x "$server_bin" ] || [ -z "$isql" ] || [ -z "$fb_lib" ]; then
    say "Firebird server or isql not installed (scripts/install-deps.sh installs them)"
    return 1
  fi
  mkdir -p "$state_dir" || return 1
  if our_server_running && server_accepts_password; then return 0; fi
  stop
  if port_open; then
    say "127.0.0.1:$port is taken by another program; stop it, or set VORN_TEST_FB_PORT to a free port"
    return 1
  fi
  if ! make_root; then
    say "cannot lay out the instance in $root (see $log_file)"
    return 1
  fi
  # -d keeps it in the foreground of this background job, so its pid is ours.
  "${instance_env[@]}" nohup "$server_bin" -d >>"$log_file" 2>&1 </dev/null &
  echo $! >"$pid_file"
  for _ in $(seq 1 150); do
    if port_open && server_accepts_password; then return 0; fi
    our_server_running || break
    sleep 0.2
  done
  say "the server did not come up on 127.0.0.1:$port (see $log_file)"
  stop
  return 1
}

# Waits up to $1 tenths of a second for process $2 to end.
wait_gone() {
  local i
  for ((i = 0; i < $1; i++)); do
    alive "$2" || return 0
    sleep 0.1
  done
  return 1
}

stop() {
  if our_server_running; then
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null
    wait_gone 100 "$pid" || { kill -9 "$pid" 2>/dev/null; wait_gone 50 "$pid"; }
  fi
  rm -f "$pid_file"
  return 0
}

kill9() {
  if our_server_running; then
    local pid
    pid=$(cat "$pid_file")
    kill -9 "$pid" 2>/dev/null
    wait_gone 50 "$pid"
  fi
  rm -f "$pid_file"
  return 0
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  kill9) kill9 ;;
  status) our_server_running && server_accepts_password ;;
  *) echo "usage: $0 start|stop|kill9|status" >&2; exit 2 ;;
esac
