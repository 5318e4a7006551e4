# Loopback port helpers for the end-to-end shell tests; sourced, not run.
# The sourcing script defines fail().

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A port nobody listens on, below the range the system hands to outgoing
# connections; what starts on it fails loudly if it was taken meanwhile.
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 12000))
    port_open "$p" || { echo "$p"; return; }
  done
  fail "no free port found"
}
wait_port() {
  for _ in $(seq 1 150); do
    port_open "$1" && return 0
    sleep 0.2
  done
  return 1
}
