#!/usr/bin/env bash
# start|stop a Firebird server on 127.0.0.1:3050 for the remote-mode tests.
# Exits non-zero on start when no server can be started here.
set -uo pipefail
case "${1:-}" in
  start) exit 1 ;;   # filled in with the database layer
  stop) exit 0 ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
