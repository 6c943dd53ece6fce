#!/usr/bin/env bash
# Makes or ends a private Wine prefix:
#   scripts/wine-prefix.sh [--fresh] DIR   make it (anew with --fresh) and leave it ready
#   scripts/wine-prefix.sh --stop DIR      end its wineserver and every program in it
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"

case "${1:-}" in
  --stop)
    [ $# -eq 2 ] || { echo "usage: $0 --stop DIR" >&2; exit 2; }
    verup_wine_stop "$2"
    ;;
  --fresh)
    [ $# -eq 2 ] || { echo "usage: $0 --fresh DIR" >&2; exit 2; }
    start=$SECONDS
    verup_wine_prefix "$2" --fresh
    echo "wine prefix $WINEPREFIX made in $((SECONDS - start)) s ($("$WINE" --version))"
    ;;
  -*|"")
    echo "usage: $0 [--fresh|--stop] DIR" >&2
    exit 2
    ;;
  *)
    verup_wine_prefix "$1"
    ;;
esac
