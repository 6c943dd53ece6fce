#!/usr/bin/env bash
# The Debian package as a user gets it: builds it, checks it with lintian, installs it with
# dpkg -i, runs the programs from their installed place, validates the desktop entries, checks
# the HTML guide (every page and picture beside it) and that its menu entry opens it, renders
# the manual pages, starts the program from its installed desktop entry under Xvfb (with a
# screenshot), then removes it with dpkg -r and checks that every installed file is gone.
# Needs root (dpkg); run by scripts/test.sh on CI's throw-away machine.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
ok() { echo "test-package: ok: $*"; passed=$((passed + 1)); }
passed=0

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: skipped: installing a package with dpkg -i needs root (CI runs as root)"
  exit 0
fi
if dpkg-query -W -f='${Status}' ta-verup 2>/dev/null | grep -q "installed"; then
  echo "test-package: skipped: a ta-verup package is installed on this machine; it is left alone"
  exit 0
fi

out=$(bash scripts/package-deb.sh)
echo "$out"
deb=$(sed -n 's/^package: //p' <<<"$out")
[ -f "$deb" ] || fail "scripts/package-deb.sh named no package"
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  # Never leave the package behind, also when a check failed: installed, or only unpacked by a
  # dpkg -i whose dependencies were missing.
  case "$(dpkg-query -W -f='${Status}' ta-verup 2>/dev/null || true)" in
    ""|*not-installed) ;;
    *) dpkg -r ta-verup >/dev/null 2>&1 || true ;;
  esac
  rm -rf "$work"
}
trap cleanup EXIT

# ---- lintian: nothing above the informational level (docs/install.md, "The Debian package") ---
rc=0
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.txt" 2>&1 || rc=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$rc" -eq 0 ] || fail "lintian reports errors or warnings (exit $rc)"
ok "lintian: no errors, no warnings"

# ---- what the package holds, and which of its paths exist before it is installed --------------
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/content"
for p in /usr/bin/ta-verup /usr/share/applications/ta-verup.desktop \
         /usr/share/icons/hicolor/scalable/apps/ta-verup.svg \
         /usr/share/icons/hicolor/48x48/apps/ta-verup.png /usr/share/man/man1/ta-verup.1.gz \
         /usr/share/doc/ta-verup/README.md /usr/share/doc/ta-verup/copyright \
         /usr/share/doc/ta-verup/changelog.gz /usr/share/man/ja/man1/ta-verup.1.gz \
         /usr/share/doc/ta-verup/docs/command-line.md /usr/share/doc/ta-verup/docs/ja/guide.md \
         /usr/share/doc/ta-verup/docs/images/main.png /usr/share/ta-verup/guide/guide.html \
         /usr/share/ta-verup/guide/command-line.html /usr/share/ta-verup/guide/images/win32/main.png \
         /usr/share/applications/ta-verup-guide.desktop; do
  grep -qx "$p" "$work/content" || fail "the package lacks $p"
done
dpkg-deb -f "$deb" Depends | grep -qw xdg-utils || fail "the package does not depend on xdg-utils (the guide's menu entry runs xdg-open)"
: >"$work/existed"
while read -r p; do
  if [ -e "$p" ] || [ -L "$p" ]; then echo "$p" >>"$work/existed"; fi
done <"$work/content"
grep -vxF -f "$work/existed" "$work/content" >"$work/new" || true
if grep -q '^/usr/bin/ta-verup' "$work/existed"; then
  fail "$(grep '^/usr/bin/ta-verup' "$work/existed" | head -1) exists before the package is installed"
fi
ok "package content: $(wc -l <"$work/content") paths, $(wc -l <"$work/new") of them new here"

# ---- install ------------------------------------------------------------------------------------
dpkg -i "$deb" >"$work/dpkg-i.txt" 2>&1 || { cat "$work/dpkg-i.txt"; fail "dpkg -i $deb"; }
dpkg-query -W -f='${Status} ${Version}\n' ta-verup | grep -qx "install ok installed $version" \
  || fail "dpkg does not report ta-verup $version as installed"
dpkg -L ta-verup | sort >"$work/listed"
comm -3 "$work/content" <(grep -v '^/\.$' "$work/listed") >"$work/diff"
[ ! -s "$work/diff" ] || { cat "$work/diff"; fail "dpkg -L differs from the package content"; }
ok "dpkg -i: ta-verup $version installed"

# ---- the programs, from their installed place, without a display ---------------------------------
[ "$(command -v ta-verup)" = /usr/bin/ta-verup ] || fail "ta-verup on PATH is $(command -v ta-verup)"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/ta-verup --help) \
  || fail "ta-verup --help exits with $?"
grep -q '^Usage: ta-verup \[--port DEVICE\] \[firmware-image\]$' <<<"$help" \
  || { echo "$help"; fail "ta-verup --help shows no usage line"; }
v=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/ta-verup --version) || fail "ta-verup --version exits with $?"
[ "$v" = "ta-verup $version" ] || fail "ta-verup --version says '$v', the package is $version"
ok "ta-verup --help and --version from /usr/bin, no display needed ('$v')"

if grep -qx /usr/bin/ta-verup-cli "$work/listed"; then
  v=$(/usr/bin/ta-verup-cli --version) || fail "ta-verup-cli --version exits with $?"
  grep -q "^ta-verup-cli .*$version" <<<"$v" || fail "ta-verup-cli --version says '$v', the package is $version"
  /usr/bin/ta-verup-cli --help >/dev/null || fail "ta-verup-cli --help exits with $?"
  grep -qx /usr/share/man/man1/ta-verup-cli.1.gz "$work/listed" || fail "ta-verup-cli has no manual page"
  ok "ta-verup-cli --version and --help from /usr/bin ('$v')"
else
  echo "test-package: skipped: ta-verup-cli --version: this build makes no ta-verup-cli, so the package holds none"
fi

# ---- desktop entry --------------------------------------------------------------------------------
entry=/usr/share/applications/ta-verup.desktop
report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; fail "desktop-file-validate $entry"; }
[ -z "$report" ] || { echo "$report"; fail "desktop-file-validate has remarks on $entry"; }
field() { sed -n "s/^$1=//p" "$entry"; }
[ "$(field Exec | cut -d' ' -f1)" = ta-verup ] || fail "Exec does not start ta-verup"
[ "$(field Terminal)" = false ] || fail "Terminal is not false"
[ "$(field Categories)" = "Utility;" ] || fail "Categories is not Utility;"
[ -n "$(field 'Name\[ja\]')" ] && [ -n "$(field Name)" ] || fail "Name or Name[ja] missing"
icon=$(field Icon)
ls /usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 || fail "no icon '$icon' in the hicolor theme"
ok "desktop entry valid (desktop-file-validate silent), icon '$icon' installed"

# ---- the HTML guide and its menu entry ------------------------------------------------------------
guide_entry=/usr/share/applications/ta-verup-guide.desktop
report=$(desktop-file-validate "$guide_entry" 2>&1) || { echo "$report"; fail "desktop-file-validate $guide_entry"; }
[ -z "$report" ] || { echo "$report"; fail "desktop-file-validate has remarks on $guide_entry"; }
[ "$(sed -n 's/^Name\[ja\]=//p' "$guide_entry")" = "ISDN TA バージョンアップ ユーティリティ 利用の手引き" ] ||
  fail "the guide's menu entry is not named ISDN TA バージョンアップ ユーティリティ 利用の手引き"
guide_exec=$(sed -n 's/^Exec=//p' "$guide_entry")
[ "$guide_exec" = "xdg-open /usr/share/ta-verup/guide/guide.html" ] || fail "the guide's entry runs '$guide_exec'"
bash tests/docs/check_guide_html.sh /usr/share/ta-verup/guide docs/ja || fail "the installed HTML guide lacks a picture or page"
# The entry as a desktop runs it: xdg-open (a stand-in that notes its arguments) is given the guide.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/xdg-open.args"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" dex "$guide_entry" >"$work/dex-guide.log" 2>&1 ||
  { cat "$work/dex-guide.log"; fail "dex $guide_entry"; }
for _ in $(seq 1 50); do [ -s "$work/xdg-open.args" ] && break; sleep 0.1; done
[ "$(cat "$work/xdg-open.args" 2>/dev/null)" = /usr/share/ta-verup/guide/guide.html ] ||
  fail "the guide's menu entry did not open the guide: xdg-open got '$(cat "$work/xdg-open.args" 2>/dev/null)'"
ok "the guide's menu entry (valid) opens /usr/share/ta-verup/guide/guide.html with xdg-open; every page and picture of the guide is there"

# ---- manual pages -----------------------------------------------------------------------------------
for page in $(grep '^/usr/share/man/man1/.*\.1\.gz$' "$work/listed"); do
  name=$(basename "$page" .1.gz)
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/$name.txt" 2>"$work/$name.err" \
    || fail "man -l $page"
  [ ! -s "$work/$name.err" ] || { cat "$work/$name.err"; fail "groff warns about $page"; }
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES; do
    grep -q "^$section" "$work/$name.txt" || fail "$page has no $section section"
  done
  grep -q "ta-verup $version" "$work/$name.txt" || fail "$page does not name version $version"
  [ "$(man -w "$name")" = "$page" ] || fail "man $name does not find $page"
  ok "man -l $page renders ($(wc -l <"$work/$name.txt") lines, no warnings); man $name finds it"
done
# The Japanese pages: UTF-8 (the coding line makes man read them so), the same sections under
# their Japanese names, and found by man for a Japanese locale.
for page in $(grep '^/usr/share/man/ja/man1/.*\.1\.gz$' "$work/listed"); do
  name=$(basename "$page" .1.gz)
  grep -qx "/usr/share/man/man1/$name.1.gz" "$work/listed" || fail "$page has no English page beside it"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/$name.ja.txt" 2>"$work/$name.ja.err" \
    || fail "man -l $page"
  [ ! -s "$work/$name.ja.err" ] || { cat "$work/$name.ja.err"; fail "groff warns about $page"; }
  for section in 名前 書式 説明 終了ステータス ファイル; do
    grep -q "^$section" "$work/$name.ja.txt" || fail "$page has no $section section"
  done
  grep -q "ta-verup $version" "$work/$name.ja.txt" || fail "$page does not name version $version"
  found=""
  # man looks in ja/ only under a Japanese locale, and a machine without one generated cannot set it.
  if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    [ "$(LC_ALL=ja_JP.UTF-8 man -w "$name")" = "$page" ] || fail "man $name under ja_JP.UTF-8 does not find $page"
    found="; man $name finds it under ja_JP.UTF-8"
  fi
  ok "man -l $page renders in Japanese ($(wc -l <"$work/$name.ja.txt") lines, no warnings)$found"
done
grep -q '^/usr/share/man/ja/man1/ta-verup\.1\.gz$' "$work/listed" || fail "the package holds no Japanese manual page"

# ---- started from the installed desktop entry, under Xvfb ---------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -fbdir "$work" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(cat "$work/display")"
mkdir -m 700 "$work/runtime"
# dex runs the entry's Exec line as a desktop would; the test hooks answer the start confirmation
# and end the program after the screenshot.
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime" \
  LANG=C.UTF-8 VERUP_TEST_AUTOCONFIRM=ok VERUP_TEST_LOG="$work/app.log" VERUP_TEST_QUIT_AFTER_MS=4000 \
  dex "$entry" >"$work/dex.log" 2>&1 || { cat "$work/dex.log"; fail "dex $entry"; }
for _ in $(seq 1 300); do grep -q "window shown" "$work/app.log" 2>/dev/null && break; sleep 0.1; done
grep -q "window shown" "$work/app.log" 2>/dev/null || { cat "$work/dex.log" "$work/app.log" 2>/dev/null; fail "no window after dex"; }
pid=$(awk '/window shown/ { print $1; exit }' "$work/app.log")
[ "$(readlink "/proc/$pid/exe")" = /usr/bin/ta-verup ] || fail "the started program is $(readlink "/proc/$pid/exe")"
sleep 1
tree=$(DISPLAY="$display" xwininfo -root -tree)
class=$(grep 'バージョンアップユーティリティ' <<<"$tree" | sed -n 's/.*: ("\([^"]*\)" "\([^"]*\)").*/\2/p' | head -1)
[ -n "$class" ] || { echo "$tree"; fail "no main window on $display"; }
[ "$class" = "$(field StartupWMClass)" ] || fail "window class '$class', StartupWMClass '$(field StartupWMClass)'"
shot=build-deb/started-from-desktop-entry.png
xwdtopnm "$work/Xvfb_screen0" 2>/dev/null | pnmtopng >"$shot" 2>/dev/null || fail "screenshot"
ok "started from $entry by dex: /usr/bin/ta-verup (pid $pid), window class '$class' = StartupWMClass; screenshot $shot"
for _ in $(seq 1 200); do grep -q "^$pid exit 0" "$work/app.log" && break; sleep 0.1; done
grep -q "^$pid exit 0" "$work/app.log" || fail "the program did not end"
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# ---- remove ---------------------------------------------------------------------------------------------
dpkg -r ta-verup >"$work/dpkg-r.txt" 2>&1 || { cat "$work/dpkg-r.txt"; fail "dpkg -r ta-verup"; }
status=$(dpkg-query -W -f='${Status}' ta-verup 2>/dev/null || true)
case "$status" in
  ""|*not-installed) ;;
  *) fail "after dpkg -r, dpkg reports ta-verup as '$status'" ;;
esac
left=0
while read -r p; do
  if [ -e "$p" ] || [ -L "$p" ]; then echo "left behind: $p" >&2; left=$((left + 1)); fi
done <"$work/new"
[ "$left" -eq 0 ] || fail "$left installed paths are still there after dpkg -r"
ok "dpkg -r: all $(wc -l <"$work/new") paths the package added are gone, dpkg keeps no record"

echo "test-package: $passed passed, 0 failed"
