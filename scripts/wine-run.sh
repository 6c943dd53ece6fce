#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, making the prefix first if needed:
#   scripts/wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]
# (or with VERUP_WINE_PREFIX=DIR instead of --prefix). The exit status is the program's. CTest
# uses this as the emulator of the cross build (cmake/WineTests.cmake).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"

prefix=${VERUP_WINE_PREFIX:-}
if [ "${1:-}" = "--prefix" ] && [ $# -ge 2 ]; then
  prefix=$2
  shift 2
fi
if [ -z "$prefix" ] || [ $# -lt 1 ]; then
  echo "usage: $0 --prefix DIR PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

verup_wine_prefix "$prefix"
verup_wine_server "$prefix"
exec "$WINE" "$@"
