#!/usr/bin/env bash
# The Debian package under a real, booted systemd: a Debian 12 container
# (systemd-nspawn, booted, private network) gets the package and the demo
# database, and the service VORN_SERVER is checked from outside through
# nsenter: start (Type=notify reaches READY), the status line, a call on
# 127.0.0.1:8181, /live and /ready on 127.0.0.1:9181, a restart after
# kill -9, a watchdog that is fed for more than its 60 s, a quick stop that
# logs "SERVER STOPPED.", the journal's wording, a bad server.txt (exit 78,
# no restart loop), and Debian's Firebird server installed afterwards (the
# embedded database still answers, the demo database can still be made).
#
#   scripts/check-systemd-service.sh [DEB]
#
# DEB defaults to the newest dist/vorn-server_*_amd64.deb (scripts/package.sh
# builds it). Runs as root on Debian 12; installs debootstrap and
# systemd-container when missing. The Debian root is made once with
# debootstrap in VORN_CHECK_ROOT (default /var/tmp/vorn-check-bookworm) from
# VORN_CHECK_MIRROR (default http://deb.debian.org/debian); every run works
# on a copy of it, which it deletes, and needs the network only before the
# container boots (the package's dependencies, Firebird's packages). Takes
# a few minutes, most of them the watchdog's wait. Not part of
# scripts/test.sh: it needs the network and a booted systemd.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
pristine=${VORN_CHECK_ROOT:-/var/tmp/vorn-check-bookworm}
mirror=${VORN_CHECK_MIRROR:-http://deb.debian.org/debian}
deb=${1:-$(ls -t "$repo"/dist/vorn-server_*_amd64.deb 2>/dev/null | head -n 1 || true)}

fail() {
  echo "check-systemd-service: FAIL: $*" >&2
  exit 1
}
step() { echo "check-systemd-service: $*"; }

[ "$(id -u)" -eq 0 ] || fail "run as root (it makes and boots a container)"
[ -n "$deb" ] && [ -f "$deb" ] || fail "no package: build one with scripts/package.sh or name it"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
for tool in debootstrap systemd-nspawn nsenter; do
  if ! command -v "$tool" >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap systemd-container >/dev/null
    break
  fi
done

# The marker is written last: a root whose making was cut short is made again.
if [ ! -f "$pristine/etc/vorn-check-root" ]; then
  step "making a Debian 12 root in $pristine (debootstrap)"
  rm -rf "$pristine"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$pristine" "$mirror" >/dev/null
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
    "$mirror" "$mirror" "$mirror" >"$pristine/etc/apt/sources.list"
  touch "$pristine/etc/vorn-check-root"
fi

work=$(mktemp -d /var/tmp/vorn-check-run.XXXXXX)
nspawn_pid=
cleanup() {
  local rc=$?
  set +e
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    [ -n "${leader:-}" ] && kill -RTMIN+4 "$leader" 2>/dev/null  # systemd's orderly poweroff
    for _ in $(seq 1 60); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
    kill "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
  if [ "$rc" -ne 0 ] && [ -f "$work/console.log" ]; then
    echo "--- container console (last lines)" >&2
    tail -n 30 "$work/console.log" >&2
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

root=$work/root
step "copying the root; installing the package's dependencies, fetching Firebird's server"
cp -a "$pristine" "$root"
cp "$deb" "$root/root/vorn-server.deb"
# The package's dependencies by name; the versions are Debian 12's own.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/|.*//' -e 's/(.*)//' -e 's/ //g' | grep -v '^$' | tr '\n' ' ')
systemd-nspawn -q --register=no --keep-unit -D "$root" --resolv-conf=copy-host \
  -E DEBIAN_FRONTEND=noninteractive /bin/sh -c "
    apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends dbus curl procps $depends &&
    apt-get install -y -qq --no-install-recommends --download-only firebird3.0-server" >"$work/prepare.log" 2>&1 ||
  { tail -n 20 "$work/prepare.log" >&2; fail "could not install the dependencies in the container"; }

step "booting the container"
systemd-nspawn -q --register=no --keep-unit --private-network -D "$root" -b >"$work/console.log" 2>&1 </dev/null &
nspawn_pid=$!
leader=
for _ in $(seq 1 100); do
  # nspawn's child is the container's systemd, pid 1 inside.
  p=$(ps -o pid= --ppid "$nspawn_pid" | head -n 1 | tr -d ' ' || true)
  if [ -n "$p" ] && grep -q '^NSpid:.*[[:space:]]1$' "/proc/$p/status" 2>/dev/null; then
    leader=$p
    break
  fi
  sleep 0.2
done
[ -n "$leader" ] || fail "the container's systemd did not start"

# A command inside the container, with its own plain environment.
inside() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
prop() { inside systemctl show -P "$1" VORN_SERVER; }
# "offline" until pid 1 answers on its socket, then --wait waits for the boot.
state=offline
for _ in $(seq 1 120); do
  state=$(inside timeout 120 systemctl is-system-running --wait 2>/dev/null || true)
  [ "$state" = offline ] || [ -z "$state" ] || break
  sleep 0.5
done
case "$state" in
  running | degraded) step "booted ($state)" ;;
  *) fail "the container's systemd is '$state'" ;;
esac

step "installing the package"
inside dpkg -i /root/vorn-server.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[ "$(inside systemctl is-enabled VORN_SERVER || true)" = disabled ] || fail "the service is not installed disabled"
inside runuser -u vorn -- /opt/vorn-server/vorn-demo-db /opt/vorn-server/DATA/VORN.FDB >/dev/null ||
  fail "the demo database could not be made as the README says"

step "starting"
t0=$(date +%s%N)
inside systemctl start VORN_SERVER || fail "systemctl start VORN_SERVER failed"
step "systemctl start returned after $((($(date +%s%N) - t0) / 1000000)) ms"
# Type=notify: start returns once the program said READY=1.
[ "$(prop ActiveState)/$(prop SubState)" = active/running ] || fail "not active (running): $(prop ActiveState)/$(prop SubState)"
pid=$(prop MainPID)
# Exit 0 only for an answer without an error: the database was reached.
logon() { inside /opt/vorn-server/vorn-call Logon2 UName=admin MA_DV2=DV01 UPass=demo123 >"$work/call.txt" 2>&1; }
# The admin port's answer, given a few seconds: the probe's first verdict.
admin_ok() {
  local code
  for _ in $(seq 1 20); do
    code=$(inside curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:9181/$1" || true)
    [ "$code" = 200 ] && return 0
    sleep 0.5
  done
  echo "admin /$1 answered $code" >&2
  return 1
}
logon || fail "Logon2 on 127.0.0.1:8181 got no answer"
admin_ok live || fail "/live"
admin_ok ready || fail "/ready"
sleep 6  # the status line is renewed every 5 s
inside systemctl status --no-pager VORN_SERVER >"$work/status.txt" || true
grep -q 'Status: "Lượt gọi/giây: .* | p99: .* | Kết nối CSDL: [0-9]*/200 | Phiên làm việc: [0-9]*"' "$work/status.txt" ||
  { cat "$work/status.txt" >&2; fail "systemctl status shows no status line"; }
step "$(grep 'Status:' "$work/status.txt" | sed 's/^ *//')"

step "kill -9 of the main process $pid"
t0=$(date +%s%N)
inside kill -9 "$pid"
restarted=
for _ in $(seq 1 40); do
  sleep 0.5
  now=$(prop MainPID)
  if [ "$(prop ActiveState)" = active ] && [ "$now" != 0 ] && [ "$now" != "$pid" ]; then restarted=$now; break; fi
done
[ -n "$restarted" ] || fail "not restarted within 20 s of kill -9 (Restart=on-failure)"
[ "$(prop NRestarts)" = 1 ] || fail "NRestarts is $(prop NRestarts), not 1"
logon || fail "no answer after the restart"
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$ms" -ge 5000 ] || fail "restarted after $ms ms, before RestartSec=5"
step "restarted as $restarted after $ms ms"

step "the watchdog: waiting 75 s (WatchdogSec=60)"
sleep 75
[ "$(prop MainPID)" = "$restarted" ] || fail "the process changed during the watchdog's wait"
[ "$(prop NRestarts)" = 1 ] || fail "restarted during the watchdog's wait"
inside journalctl -u VORN_SERVER --no-pager -o cat >"$work/journal.txt"
! grep -qi watchdog "$work/journal.txt" || { grep -i watchdog "$work/journal.txt" >&2; fail "the watchdog fired"; }

step "stopping"
t0=$(date +%s%N)
inside systemctl stop VORN_SERVER
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$ms" -lt 5000 ] || fail "systemctl stop took $ms ms"
stopped=$(inside sh -c 'cat /opt/vorn-server/LOG/VORNSERVER.*.log' | grep -c 'SERVER STOPPED\.' || true)
[ "$stopped" = 1 ] || fail "the log has $stopped lines SERVER STOPPED., not 1"
inside journalctl -u VORN_SERVER --no-pager -o cat >"$work/journal.txt"
# systemd 252 names the unit before its description.
grep -qE '^Started (VORN_SERVER\.service - )?VORN SERVER\.$' "$work/journal.txt" ||
  { cat "$work/journal.txt" >&2; fail "the journal has no 'Started VORN SERVER.'"; }
# systemd ends its sentences with "." and "...": the description must not
# bring a dot of its own ("VORN SERVER..", "VORN SERVER....").
! grep 'VORN SERVER' "$work/journal.txt" | grep -qvE 'VORN SERVER(\.|\.\.\.)$' ||
  { grep 'VORN SERVER' "$work/journal.txt" >&2; fail "the journal's sentences bring the description's own dot"; }
step "stopped in $ms ms; the journal: $(grep 'VORN SERVER' "$work/journal.txt" | sort -u | paste -sd '|')"

step "a bad server.txt"
printf 'SERVERIP:\nSERVERPATH:\n' | inside tee /opt/vorn-server/server.txt >/dev/null
inside systemctl reset-failed VORN_SERVER 2>/dev/null || true
inside systemctl start VORN_SERVER 2>/dev/null && fail "the service started with an empty server.txt"
sleep 8  # past RestartSec
[ "$(prop ExecMainStatus)" = 78 ] || fail "exit status $(prop ExecMainStatus), not 78"
[ "$(prop ActiveState)" = failed ] || fail "after a bad server.txt: $(prop ActiveState), not failed"
[ "$(prop NRestarts)" = 0 ] || fail "restarted $(prop NRestarts) times after a bad server.txt"
inside rm /opt/vorn-server/server.txt
inside systemctl reset-failed VORN_SERVER

step "installing Debian's Firebird server afterwards"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-download --no-install-recommends \
  firebird3.0-server >"$work/firebird.log" 2>&1 || { tail -n 20 "$work/firebird.log" >&2; fail "firebird3.0-server did not install"; }
step "/tmp/firebird: $(inside stat -c '%U:%G %a' /tmp/firebird 2>/dev/null || echo absent)"
inside systemctl start VORN_SERVER || fail "no start beside Firebird's server"
logon || fail "no answer beside Firebird's server"
admin_ok ready || fail "/ready beside Firebird's server"
inside runuser -u vorn -- /opt/vorn-server/vorn-demo-db /opt/vorn-server/DATA/second.FDB >/dev/null ||
  fail "vorn-demo-db cannot make a database beside Firebird's server"
inside systemctl restart VORN_SERVER || fail "no restart beside Firebird's server"
logon || fail "no answer after the restart beside Firebird's server"

step "all checks passed"
