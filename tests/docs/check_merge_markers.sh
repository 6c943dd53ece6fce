#!/usr/bin/env bash
# Fails when a file of the tree still holds the marks of an unresolved merge: a line that begins
# with "<<<<<<< " or ">>>>>>> " (seven signs and a space). Files git tracks in a checkout, every
# file otherwise; binary files are skipped. Prints FILE:LINE for each and ends with status 1.
#
#   check_merge_markers.sh [ROOT]      # ROOT: the repository (default: two folders above this script)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
pattern='^(<<<<<<<|>>>>>>>) '
if git rev-parse --show-toplevel >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  found=$(git grep -I -n -E "$pattern" -- . || true)
else
  found=$(grep -r -I -n -E "$pattern" --exclude-dir=.git . || true)
fi
if [ -n "$found" ]; then
  echo "unresolved merge left in:" >&2
  echo "$found" | cut -d: -f1,2 >&2
  exit 1
fi
echo "no merge marks"
