#!/usr/bin/env bash
# The guide's picture checks refuse what they are there for:
#   check_guide_selftest.sh HTML_DIR
# check_guide_pictures.sh on a copy of the repository's docs and scripts in which a picture the
# guide shows is missing, and in which the guide names a picture the screenshot run does not
# make; check_guide_html.sh on a copy of the HTML guide without one of its pictures, and with a
# link to a page that is not there. Each must fail and name the fault; the untouched copies pass.
# shellcheck source=../support/test-lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/test-lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
html=$1
verup_test_begin check_guide_selftest

mkdir -p "$work/repo"
cp -r "$root/docs" "$root/scripts" "$work/repo/"
bash "$here/check_guide_pictures.sh" "$work/repo" >/dev/null || fail "the untouched copy does not pass"
picture=$(grep -ho '](../images/win32/[a-z_]*\.png' "$root/docs/ja/guide.md" | head -n 1 | sed 's/^](..\///')
[ -n "$picture" ] || fail "the guide shows no picture of the Windows program"
rm "$work/repo/docs/$picture"
out=$(bash "$here/check_guide_pictures.sh" "$work/repo") && fail "a missing $picture passed"
grep -q "$(basename "$picture"): no such picture" <<<"$out" || fail "the missing picture is not named: $out"
cp "$root/docs/$picture" "$work/repo/docs/$picture"
cp "$root/docs/$picture" "$work/repo/docs/images/win32/not_shot.png"
echo '![x](../images/win32/not_shot.png)' >>"$work/repo/docs/ja/guide.md"
out=$(bash "$here/check_guide_pictures.sh" "$work/repo") && fail "a picture the screenshot run does not make passed"
grep -q 'not_shot.png: scripts/screenshots.sh does not make it' <<<"$out" || fail "not named: $out"

cp -r "$html" "$work/html"
bash "$here/check_guide_html.sh" "$work/html" "$root/docs/ja" >/dev/null || fail "the untouched HTML guide does not pass"
rm "$work/html/images/$(basename "$(dirname "$picture")")/$(basename "$picture")"
out=$(bash "$here/check_guide_html.sh" "$work/html" "$root/docs/ja") && fail "the HTML guide without $picture passed"
grep -q "picture .*$(basename "$picture") is missing" <<<"$out" || fail "the missing picture is not named: $out"
cp -r "$html/images" "$work/html/"
sed -i 's|</body>|<a href="gone.html#x">x</a></body>|' "$work/html/guide.html"
out=$(bash "$here/check_guide_html.sh" "$work/html") && fail "a link to a missing page passed"
grep -q 'link gone.html#x leads to no page' <<<"$out" || fail "the dead link is not named: $out"
echo "check_guide_selftest: a missing picture, a picture not shot and a dead link are each refused"
