#!/usr/bin/env bash
# The Japanese guide as the user gets it: every page of docs/ja/ rendered to HTML by pandoc into
# one folder, with the pictures the pages show copied beside them, so that the folder can be put
# anywhere (the Debian package, the Windows zip and installer) and opened in any browser.
#
#   bash scripts/render-guide.sh OUT
#
# OUT/guide.html is the guide; OUT/command-line.html, OUT/glossary.html, ... the other pages;
# OUT/images/ the pictures. Links between the pages point at their .html; a link that leads out
# of the set fails the rendering (packaging/guide/links.lua). No file is fetched from anywhere:
# the style is inside each page. OUT is replaced as a whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT" >&2
  exit 2
fi
out=$1
src=$root/docs/ja
if ! command -v pandoc >/dev/null 2>&1; then
  echo "render-guide: pandoc is not installed; run scripts/setup.sh (it installs it)" >&2
  exit 1
fi

tmp=$out.tmp
rm -rf "$tmp"
mkdir -p "$tmp/images"
trap 'rm -rf "$tmp"' EXIT

# The guide first, then the other pages by name.
pages=(guide)
for f in "$src"/*.md; do
  p=$(basename "$f" .md)
  [ "$p" = guide ] || pages+=("$p")
done
[ -f "$src/guide.md" ] || { echo "render-guide: no $src/guide.md" >&2; exit 1; }
export VERUP_GUIDE_PAGES="${pages[*]}"

title_of() { sed -n '1s/^# *//p' "$src/$1.md"; }
# A line of links to every page, at the top of each.
{
  printf '<nav class="pages">'
  sep=""
  for p in "${pages[@]}"; do
    printf '%s<a href="%s.html">%s</a>' "$sep" "$p" "$(title_of "$p" | sed 's/&/\&amp;/g; s/</\&lt;/g')"
    sep=" | "
  done
  printf '</nav>\n'
} >"$tmp/nav.html"

for p in "${pages[@]}"; do
  title=$(title_of "$p")
  [ -n "$title" ] || { echo "render-guide: $src/$p.md does not start with a heading" >&2; exit 1; }
  pandoc --from gfm --to html5 --standalone --variable lang=ja --metadata pagetitle="$title" \
    --lua-filter "$root/packaging/guide/links.lua" \
    --include-in-header "$root/packaging/guide/style.html" --include-before-body "$tmp/nav.html" \
    --output "$tmp/$p.html" "$src/$p.md"
done
rm "$tmp/nav.html"

# The pictures the pages show, from docs/images.
missing=0
while IFS= read -r rel; do
  if [ -f "$root/docs/images/$rel" ]; then
    mkdir -p "$tmp/images/$(dirname "$rel")"
    cp "$root/docs/images/$rel" "$tmp/images/$rel"
  else
    echo "render-guide: a page shows docs/images/$rel, which does not exist" >&2
    missing=1
  fi
done < <(grep -ho 'src="images/[^"]*"' "$tmp"/*.html | sed 's/^src="images\///; s/"$//' | LC_ALL=C sort -u)
[ "$missing" -eq 0 ] || exit 1

rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
