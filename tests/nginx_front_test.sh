#!/usr/bin/env bash
# The nginx front end to end, on 127.0.0.1 only: nginx with the example site
# deploy/nginx/vorn-server.conf (adapted to free ports and a self-signed
# certificate) in front of two VORNSERVER instances that share one database
# on the Firebird server VORN_TEST_FB_SERVER names. Over HTTPS: Logon2, a
# session opened and reused and refused to another client address, odd
# spellings of the path that must reach the instance as /biolife, getid
# from both instances never repeating, a compressed select, the allow/deny
# list; then the instance of one client stops: its session gets 410, a new
# one is served by the other instance.
#
#   tests/nginx_front_test.sh [BIN_DIR]    (default build/ci/bin)
#
# Needs VORN_TEST_FB_SERVER (scripts/test.sh starts a server and sets it),
# nginx, openssl, socat, curl and isql-fb. Whatever it cannot do fails the
# test: it never skips.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$repo/build/ci/bin}" && pwd)
fb_server=${VORN_TEST_FB_SERVER:-}
fb_password=${VORN_TEST_FB_PASSWORD:-pinecrest}
deadline=$((SECONDS + 240))

fail() {
  echo "nginx_front_test: FAIL: $*" >&2
  exit 1
}
step() { echo "nginx_front_test: $*"; }

[ -n "$fb_server" ] || fail "VORN_TEST_FB_SERVER is not set: no Firebird server to run on"
for tool in nginx openssl socat curl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
isql=$(command -v isql-fb || command -v isql || true)
[ -n "$isql" ] || fail "isql-fb is not installed"
for exe in VORNSERVER vorn-call; do
  [ -x "$bin/$exe" ] || fail "$bin/$exe is not built"
done
# Clients of an instance must not see a monitor window.
unset DISPLAY WAYLAND_DISPLAY

tmp=$(mktemp -d /tmp/vorn_nginx_test.XXXXXX)
chmod 0755 "$tmp"  # nginx's workers read the certificate here
pids=()
cleanup() {
  local rc=$?
  set +e  # a process that has ended already must not stop the cleanup
  [ -f "$tmp/nginx/nginx.pid" ] && kill "$(cat "$tmp/nginx/nginx.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "$rc" -ne 0 ]; then
    for f in "$tmp"/inst*/out.log "$tmp"/inst*/LOG/*.log "$tmp"/nginx/*.log "$tmp/socat.log"; do
      [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done >&2
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

in_time() { [ "$SECONDS" -lt "$deadline" ] || fail "out of time"; }
. "$repo/tests/port_helpers.sh"

# --- the database, on the Firebird server, shared by both instances --------
step "creating the database on $fb_server"
mkdir -m 0777 "$tmp/db"  # the server's own account creates the file
db="$tmp/db/VORN.FDB"
{
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE '$fb_server:$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
  echo "INPUT '$repo/db/schema.sql';"
  echo "INPUT '$repo/db/demo_data.sql';"
  echo "COMMIT;"
} >"$tmp/create.sql"
ISC_USER=SYSDBA ISC_PASSWORD="$fb_password" timeout 60 "$isql" -q -b -i "$tmp/create.sql" \
  >"$tmp/create.log" 2>&1 || { cat "$tmp/create.log" >&2; fail "cannot create $db on $fb_server"; }

# --- two instances, each in a folder of its own, listening on 127.0.0.1 ----
inst_port=()
inst_pid=()
for i in 1 2; do
  dir="$tmp/inst$i"
  mkdir "$dir"
  cp "$bin/VORNSERVER" "$dir/"
  printf 'SERVERIP:%s\nSERVERPATH:%s\n' "$fb_server" "$tmp/db" >"$dir/server.txt"
  port=$(free_port)
  VORN_BIND=127.0.0.1 VORN_PORT=$port VORN_DB_USER=SYSDBA VORN_DB_PASSWORD="$fb_password" \
    "$dir/VORNSERVER" >"$dir/out.log" 2>&1 </dev/null &
  pid=$!
  pids+=("$pid")
  inst_port[$i]=$port
  inst_pid[$i]=$pid
done
for i in 1 2; do
  wait_port "${inst_port[$i]}" || fail "instance $i did not start on 127.0.0.1:${inst_port[$i]}"
done
step "instances on 127.0.0.1:${inst_port[1]} and 127.0.0.1:${inst_port[2]}"

# --- a self-signed certificate and nginx with the example site -----------
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
  >"$tmp/openssl.log" 2>&1 || { cat "$tmp/openssl.log" >&2; fail "openssl could not make a certificate"; }
chmod 0644 "$tmp/key.pem"

tls_port=$(free_port)
mkdir -p "$tmp/nginx"
site="$tmp/nginx/vorn-server.conf"
# The lines an administrator changes, changed for this test; every change
# must have hit its line, or the example and the test have drifted apart.
sed -e "s|^\( *\)listen 443 ssl;|\1listen 127.0.0.1:$tls_port ssl;|" \
    -e "/^ *listen \[::\]:443 ssl;/d" \
    -e "s|server 127.0.0.1:8181 |server 127.0.0.1:${inst_port[1]} |" \
    -e "s|server 127.0.0.1:8182 |server 127.0.0.1:${inst_port[2]} |" \
    -e "s|/etc/ssl/certs/vorn-server.pem|$tmp/cert.pem|" \
    -e "s|/etc/ssl/private/vorn-server.key|$tmp/key.pem|" \
    -e "s|allow 192.168.0.0/16;|allow 127.0.0.0/20;|" \
    -e "/allow 10.0.0.0\/8;/d" -e "/allow 127.0.0.1;/d" \
    -e "s|/var/log/nginx/|$tmp/nginx/|" \
    -e "s|^\( *\)proxy_pass http://vorn_servers/biolife;|&\n\1add_header X-Vorn-Upstream \$upstream_addr always;|" \
    "$repo/deploy/nginx/vorn-server.conf" >"$site"
for want in "listen 127.0.0.1:$tls_port ssl;" "server 127.0.0.1:${inst_port[1]} " "server 127.0.0.1:${inst_port[2]} " \
            "$tmp/cert.pem" "$tmp/key.pem" "allow 127.0.0.0/20;" "deny all;" "ip_hash;" "X-Vorn-Upstream" \
            "proxy_set_header X-Forwarded-For \$remote_addr;" "zone vorn_servers" "max_fails=0"; do
  grep -qF -- "$want" "$site" || fail "the example site has no line for: $want"
done
if grep -qE "listen .*:443|/var/log/nginx|/etc/ssl" "$site"; then fail "a setting of the example site was left unchanged"; fi
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 256; }
http {
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    include $site;
}
EOF
nginx -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -t >"$tmp/nginx/t.log" 2>&1 ||
  { cat "$tmp/nginx/t.log" >&2; fail "nginx refuses the adapted example site"; }
nginx -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" || fail "nginx did not start"
wait_port "$tls_port" || fail "nginx does not listen on 127.0.0.1:$tls_port"
step "nginx with TLS on 127.0.0.1:$tls_port"

url="https://127.0.0.1:$tls_port/biolife"
# Which instance (its port) answered a client from address $1: the last one
# nginx tried.
upstream_of() {
  curl -sS --max-time 20 --cacert "$tmp/cert.pem" --interface "$1" -o /dev/null -D - --data-binary '' "$url" |
    tr -d '\r' | sed -n 's/^X-Vorn-Upstream: .*127\.0\.0\.1:\([0-9]*\) *$/\1/ip' | tail -n 1
}
status_of() {
  curl -sS --max-time 20 --cacert "$tmp/cert.pem" --interface "$1" -o /dev/null -w '%{http_code}' \
    --data-binary '' "$url" || true
}

# --- TLS and the client networks ----------------------------------------
[ "$(status_of 127.0.1.1)" = 200 ] || fail "HTTPS to /biolife from an allowed network does not answer 200"
[ "$(status_of 127.0.99.1)" = 403 ] || fail "a client outside the allowed networks is not refused with 403"
plain=$(curl -sS --max-time 20 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$tls_port/biolife" -d '' || true)
[ "$plain" = 400 ] || fail "plain HTTP on the TLS port answered $plain, not 400"
other=$(curl -sS --max-time 20 --cacert "$tmp/cert.pem" -o /dev/null -w '%{http_code}' "https://127.0.0.1:$tls_port/other" || true)
[ "$other" = 404 ] || fail "a path other than /biolife answered $other, not 404"

# --- clients: source addresses in different /24 networks, as ip_hash sees them
# Each client is vorn-call talking plain HTTP to a local socat that carries
# it over TLS (certificate checked) from the client's own address.
declare -A client_inst client_tunnel
for n in $(seq 1 15); do
  src="127.0.$n.1"
  up=$(upstream_of "$src")
  for i in 1 2; do [ "$up" = "${inst_port[$i]}" ] && client_inst[$src]=$i; done
  [ -n "${client_inst[$src]:-}" ] || fail "no instance answered the client $src (upstream '$up')"
done
declare -A by_inst
for src in "${!client_inst[@]}"; do by_inst[${client_inst[$src]}]+="$src "; done
[ -n "${by_inst[1]:-}" ] && [ -n "${by_inst[2]:-}" ] || fail "ip_hash sent every client to one instance"
read -r a a2 _ <<<"${by_inst[1]}"
read -r b _ <<<"${by_inst[2]}"
[ -n "${a2:-}" ] || fail "no two clients share instance 1"
step "clients: $a and $a2 on instance 1, $b on instance 2"

open_tunnel() {
  local src=$1 lport
  lport=$(free_port)
  socat "TCP-LISTEN:$lport,bind=127.0.0.1,reuseaddr,fork" \
    "OPENSSL:127.0.0.1:$tls_port,bind=$src,cafile=$tmp/cert.pem,verify=1" 2>>"$tmp/socat.log" &
  pids+=("$!")
  wait_port "$lport" || fail "the TLS tunnel for $src did not start"
  client_tunnel[$src]=$lport
}
for src in "$a" "$a2" "$b"; do open_tunnel "$src"; done

# vorn-call as client $1; the rest are vorn-call's arguments. Standard output
# and error go to $tmp/out and $tmp/err; the exit status is returned.
call() {
  local src=$1
  shift
  in_time
  "$bin/vorn-call" -H 127.0.0.1 -p "${client_tunnel[$src]}" -t 30 "$@" >"$tmp/out" 2>"$tmp/err"
}
session_of_last_call() { sed -n 's/^session: //p' "$tmp/err"; }

# --- Logon2, a compressed select ------------------------------------------
call "$a" Logon2 UName=admin MA_DV2=DV01 UPass=demo123 || fail "Logon2 failed: $(cat "$tmp/err")"
grep -q "Nguyễn Văn Quản Trị" "$tmp/out" || fail "Logon2 did not answer the user's row: $(cat "$tmp/out")"
if call "$a" Logon2 UName=admin MA_DV2=DV01 UPass=wrong; then fail "Logon2 took a wrong password"; fi
grep -q "Mật khẩu không đúng" "$tmp/err" || fail "a wrong password did not get its message: $(cat "$tmp/err")"
call "$a" -z select table='select * from TS_DAT order by MA_TS0' ||
  fail "the compressed select failed: $(cat "$tmp/err")"
grep -q "Đất trụ sở số 12 Trần Phú" "$tmp/out" && grep -q "Đất kho lưu trữ" "$tmp/out" ||
  fail "the compressed select did not answer the rows: $(cat "$tmp/out")"

# --- a session opened and reused; refused to another client address ------
call "$a" -s NEW Logon Who=admin Action=ON || fail "opening a session failed: $(cat "$tmp/err")"
sid_a=$(session_of_last_call)
[[ "$sid_a" =~ ^[0-9A-F]{32}$ ]] || fail "no session ID came back: $(cat "$tmp/err")"
for _ in 1 2 3; do
  call "$a" -s "$sid_a" getid seqname=GEN_ID_TS || fail "the session was not reused: $(cat "$tmp/err")"
done
# $a2 reaches the same instance, but the session is tied to $a's address.
if call "$a2" -s "$sid_a" getid seqname=GEN_ID_TS; then fail "another client address used $a's session"; fi
grep -q "HTTP 410 Session not found" "$tmp/err" || fail "another address did not get 410: $(cat "$tmp/err")"
call "$a" -s "$sid_a" getid seqname=GEN_ID_TS || fail "the session did not survive the refusal: $(cat "$tmp/err")"
call "$b" -s NEW Logon Who=admin Action=ON || fail "opening a session on instance 2 failed: $(cat "$tmp/err")"
sid_b=$(session_of_last_call)
[[ "$sid_b" =~ ^[0-9A-F]{32}$ ]] || fail "no session ID came back from instance 2"

# --- odd spellings of the path: passed on as /biolife, nobody loses a session
# nginx normalises these to /biolife for its location match; the instance
# must get /biolife itself (it closes the connection for anything else, and
# nginx would then count the instance as failed), with the query kept.
for round in 1 2 3; do
  for odd in "//biolife" "/./biolife" "/%62iolife" "/x/../biolife"; do
    in_time
    head=$(curl -sS --max-time 20 --path-as-is --cacert "$tmp/cert.pem" --interface "$a" -o /dev/null -D - \
      --data-binary '' "https://127.0.0.1:$tls_port$odd?ID=NEW" | tr -d '\r' || true)
    code=$(sed -n '1s/^HTTP\/[0-9.]* \([0-9]*\).*/\1/p' <<<"$head")
    [ "$code" = 200 ] || fail "$odd (round $round) answered '$code', not 200: $head"
    grep -qiE '^Set-Cookie: ID=[0-9A-F]{32}$' <<<"$head" || fail "$odd?ID=NEW opened no session: the query was lost"
    grep -qiE "^X-Vorn-Upstream: 127\.0\.0\.1:${inst_port[1]}$" <<<"$head" ||
      fail "$odd was not served by $a's instance 1: $head"
  done
done
call "$a" -s "$sid_a" getid seqname=GEN_ID_TS || fail "a session of instance 1 was lost after the odd paths: $(cat "$tmp/err")"
call "$a2" -s NEW getid seqname=GEN_ID_TS || fail "$a2 was not served after the odd paths: $(cat "$tmp/err")"
[ "$(upstream_of "$a2")" = "${inst_port[1]}" ] || fail "instance 1 left the rotation after the odd paths"
if grep -qE "upstream prematurely closed|no live upstreams" "$tmp/nginx/error.log" "$tmp/nginx/vorn-server.error.log" 2>/dev/null; then
  fail "nginx saw an instance close a connection: $(grep -hE 'prematurely|no live' "$tmp"/nginx/*error.log | head -3)"
fi
step "odd paths (//biolife, /./biolife, /%62iolife, /x/../biolife): 200 with the query kept, instance 1 stays"

# --- getid from both instances at once, never repeating --------------------
draw() {  # client, session, count, output file
  local i
  for i in $(seq 1 "$3"); do
    "$bin/vorn-call" -H 127.0.0.1 -p "${client_tunnel[$1]}" -t 30 -s "$2" getid seqname=GEN_ID_TS ||
      return 1
  done >"$4" 2>"$4.err"
}
draw "$a" "$sid_a" 20 "$tmp/ids_a" & pa=$!
draw "$b" "$sid_b" 20 "$tmp/ids_b" & pb=$!
wait "$pa" || fail "getid on instance 1 failed: $(cat "$tmp/ids_a.err")"
wait "$pb" || fail "getid on instance 2 failed: $(cat "$tmp/ids_b.err")"
cat "$tmp/ids_a" "$tmp/ids_b" >"$tmp/ids"
[ "$(grep -cE '^[0-9]+$' "$tmp/ids")" = 40 ] || fail "getid did not answer 40 numbers: $(head "$tmp/ids")"
[ "$(sort -u "$tmp/ids" | wc -l)" = 40 ] || fail "getid repeated a value across the instances: $(sort "$tmp/ids" | uniq -d)"
step "getid: 40 values from both instances at once, all different"

# --- one instance stops: its clients move to the other -------------------
kill -TERM "${inst_pid[1]}"
for _ in $(seq 1 100); do kill -0 "${inst_pid[1]}" 2>/dev/null || break; sleep 0.2; done
kill -0 "${inst_pid[1]}" 2>/dev/null && fail "instance 1 did not stop on SIGTERM"
step "instance 1 stopped"
if call "$a" -s "$sid_a" getid seqname=GEN_ID_TS; then fail "a session of the stopped instance was still served"; fi
grep -q "HTTP 410 Session not found" "$tmp/err" || fail "the stopped instance's client did not get 410: $(cat "$tmp/err")"
call "$a" -s NEW getid seqname=GEN_ID_TS || fail "no new session after the failover: $(cat "$tmp/err")"
sid_new=$(session_of_last_call)
[[ "$sid_new" =~ ^[0-9A-F]{32}$ ]] || fail "no session ID after the failover"
grep -qxF "$(cat "$tmp/out")" "$tmp/ids" && fail "getid after the failover repeated a value"
call "$a" -s "$sid_new" getid seqname=GEN_ID_TS || fail "the new session was not reused: $(cat "$tmp/err")"
[ "$(upstream_of "$a")" = "${inst_port[2]}" ] || fail "$a is not served by instance 2 after the failover"
call "$b" -s "$sid_b" getid seqname=GEN_ID_TS || fail "instance 2's own client lost its session: $(cat "$tmp/err")"
step "failover: 410 for the old session, a new one served by instance 2"

echo "nginx_front_test: PASS"
