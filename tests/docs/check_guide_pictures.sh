#!/usr/bin/env bash
# Every picture the Japanese guide names is there, and is one the screenshot run makes again:
#
#   check_guide_pictures.sh [ROOT]      # ROOT: the repository (default: two folders above)
#
# For each picture that docs/ja/*.md shows (![...](../images/...)): the file exists in
# docs/images, is a PNG, and is listed by `scripts/screenshots.sh --list`, so that re-shooting
# the windows renews every picture the guide shows. Prints one line per fault and ends with status
# 1 if there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
[ -d docs/ja ] || { echo "check_guide_pictures: no docs/ja under $root" >&2; exit 1; }
shots=$(bash scripts/screenshots.sh --list) || { echo "check_guide_pictures: scripts/screenshots.sh --list failed" >&2; exit 1; }

faults=0 count=0
while IFS=$'\t' read -r page picture; do
  count=$((count + 1))
  file=docs/${picture#../}
  if [ ! -f "$file" ]; then
    echo "$page: $picture: no such picture"; faults=$((faults + 1)); continue
  fi
  if [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    echo "$page: $picture: not a PNG"; faults=$((faults + 1))
  fi
  if ! grep -qxF "$file" <<<"$shots"; then
    echo "$page: $picture: scripts/screenshots.sh does not make it"; faults=$((faults + 1))
  fi
done < <(perl -CSDA -ne 'if (/^\s*(```|~~~)/) { $f = !$f; next } next if $f;
                       print "$ARGV\t$1\n" while /!\[[^\]]*\]\(\s*<?([^)\s>]+)/g' docs/ja/*.md)
if [ "$count" -eq 0 ]; then echo "check_guide_pictures: the guide names no picture"; exit 1; fi
if [ "$faults" -gt 0 ]; then echo "check_guide_pictures: $faults faults in $count pictures"; exit 1; fi
echo "check_guide_pictures: $count pictures named by docs/ja, all there and made by scripts/screenshots.sh"
