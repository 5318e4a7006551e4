#!/usr/bin/env bash
# Runs a Windows program under wine with the settings of the Windows build's
# tests: the prefix given as --prefix=<folder> (unless WINEPREFIX is set),
# no debug chatter, and no Mono/Gecko installer prompts.
# Usage: scripts/wine-run.sh [--prefix=<folder>] <program.exe> [args...]
set -euo pipefail
if [[ "${1:-}" == --prefix=* ]]; then
  : "${WINEPREFIX:=${1#--prefix=}}"
  shift
fi
export WINEPREFIX="${WINEPREFIX:?WINEPREFIX or --prefix= is needed}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
