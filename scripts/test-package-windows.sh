#!/usr/bin/env bash
# The Windows package under Wine: builds it (scripts/package-windows.sh), checks the zip's
# contents (the HTML guide with every picture it shows among them), installs it silently into a
# fresh Wine prefix (files, the Start-menu folder with the program, the guide and "設定値の書き戻し",
# the uninstall entry of Windows, PATH untouched), installs it again with /ADDTOPATH (the folder
# on the PATH), starts the installed program, checks that the uninstaller refuses while the
# program runs, uninstalls and checks that everything the installer made is gone, the PATH entry
# too.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=wine-env.sh
. scripts/wine-env.sh

fail() {
  echo "test-package-windows: FAIL: $*" >&2
  exit 1
}
ok() { echo "test-package-windows: ok: $*"; }

out=$(bash scripts/package-windows.sh)
echo "$out"
zip=$(echo "$out" | sed -n 's/^package: \(.*\.zip\)$/\1/p')
setup=$(echo "$out" | sed -n 's/^package: \(.*-setup\.exe\)$/\1/p')
[ -f "$zip" ] && [ -f "$setup" ] || fail "package-windows.sh made no zip or no installer"
name=$(basename "$zip" .zip)

# The zip: the program (a GUI-subsystem, 64-bit Windows program that needs no MinGW DLLs) and
# the README with the pages it links to, in a folder of the package's name.
work=$(mktemp -d "${TMPDIR:-/tmp}/verup_winpkg_XXXXXX")
xvfb=
prefix=$PWD/build-win/wine-prefix-install
cleanup() {
  verup_wine_stop "$prefix" || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && cmake -E tar xf "$OLDPWD/$zip")
for f in ta-verup.exe ta-verup-cli.exe ta-verup-restore.exe ta-verup-path.exe README.md docs/ja/guide.md \
         docs/command-line.md docs/images/win32/main.png guide/guide.html guide/command-line.html \
         guide/images/win32/main.png; do
  [ -f "$work/$name/$f" ] || fail "$f missing from $zip"
done
# Every page and picture the README links to is in the package.
bash tests/docs/check_links.sh "$work/$name" >/dev/null || fail "links of the packaged README or docs\\ lead nowhere"
# The HTML guide: every picture and page it names is beside it, and it shows every picture the
# Markdown guide names.
bash tests/docs/check_guide_html.sh "$work/$name/guide" || fail "the packaged HTML guide lacks a picture or page"
file "$work/$name/ta-verup-restore.exe" | grep -q 'PE32+ executable (console) x86-64' || fail "ta-verup-restore.exe is not a 64-bit console program"
file "$work/$name/ta-verup.exe" | grep -q 'PE32+ executable (GUI) x86-64' || fail "ta-verup.exe is not a 64-bit GUI program"
if x86_64-w64-mingw32-objdump -p "$work/$name/ta-verup.exe" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
  fail "ta-verup.exe needs MinGW DLLs"
fi
ok "$zip: $(cd "$work" && find "$name" -type f | sort | tr '\n' ' ')"

# A display for the program's windows.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

verup_wine_prefix "$prefix" --fresh
verup_wine_server "$prefix" 2
dir="$WINEPREFIX/drive_c/Program Files/ta-verup"
smdir="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ISDN TA バージョンアップ ユーティリティ"
link="$smdir/ISDN TA バージョンアップ ユーティリティ.lnk"
guide_link="$smdir/ISDN TA バージョンアップ ユーティリティ 利用の手引き.lnk"
restore_link="$smdir/設定値の書き戻し.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ta-verup'
envkey='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# The system's PATH as the registry holds it, one line.
system_path() { "$WINE" reg query "$envkey" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
# The target a shortcut names (a .lnk keeps paths in the code page, in UTF-16 or both).
# (grep reads the whole output: with -q it would stop early and fail the pipeline under pipefail.)
link_names() { { strings "$1"; strings -e l "$1"; } | grep -iF "$2" >/dev/null; }

# Install, as /S does it: the PATH component is off.
path_before=$(system_path)
[ -n "$path_before" ] || fail "no system PATH in the fresh prefix"
"$WINE" "$setup" /S || fail "the installer ended with status $?"
"$WINESERVER" -w
for f in ta-verup.exe ta-verup-cli.exe ta-verup-restore.exe ta-verup-path.exe README.md docs/ja/guide.md \
         docs/images/win32/main.png guide/guide.html guide/images/win32/main.png uninstall.exe; do
  [ -f "$dir/$f" ] || fail "not installed: $dir/$f"
done
cmp -s "$dir/ta-verup.exe" "$work/$name/ta-verup.exe" || fail "the installed ta-verup.exe differs from the zip's"
bash tests/docs/check_guide_html.sh "$dir/guide" >/dev/null || fail "the installed HTML guide lacks a picture or page"
[ -f "$link" ] || fail "no Start-menu entry: $link"
[ -f "$guide_link" ] || fail "no Start-menu entry: $guide_link"
[ -f "$restore_link" ] || fail "no Start-menu entry: $restore_link"
link_names "$link" 'ta-verup\ta-verup.exe' || fail "the program's Start-menu entry does not start ta-verup.exe"
link_names "$guide_link" 'ta-verup\guide\guide.html' || fail "the guide's Start-menu entry does not open guide\\guide.html"
link_names "$restore_link" 'ta-verup\ta-verup-restore.exe' || fail "the entry 設定値の書き戻し does not start ta-verup-restore.exe"
[ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ISDN TA バージョンアップ ユーティリティ.lnk" ] ||
  fail "a Start-menu link outside the program's folder"
"$WINE" reg query "$key" /v DisplayName 2>/dev/null | grep 'ISDN TA' >/dev/null || fail "no uninstall entry $key"
"$WINE" reg query "$key" /v UninstallString 2>/dev/null | grep -i 'uninstall.exe' >/dev/null || fail "no UninstallString"
[ "$(system_path)" = "$path_before" ] || fail "a silent install without /ADDTOPATH changed PATH: $(system_path)"
ok "installed: $dir (ta-verup.exe, ta-verup-cli.exe, ta-verup-restore.exe, README.md, docs, guide, uninstall.exe), uninstall entry, PATH unchanged"
ok "Start menu: $(cd "$smdir" && ls | tr '\n' ' ')"

# "設定値の書き戻し" as installed: it starts and says how it is used.
help=$("$WINE" "C:\\Program Files\\ta-verup\\ta-verup-restore.exe" --help </dev/null 2>&1) ||
  fail "the installed ta-verup-restore.exe --help ended with status $?"
grep -q 'ta-verup-cli restore-settings' <<<"$help" || fail "ta-verup-restore.exe --help says: $help"

# The PATH component, chosen on the command line: the folder on the system's PATH once.
"$WINE" "$setup" /S /ADDTOPATH || fail "the installer with /ADDTOPATH ended with status $?"
"$WINESERVER" -w
path_added=$(system_path)
[ "$path_added" = "$path_before;C:\Program Files\ta-verup" ] || fail "PATH after /ADDTOPATH: $path_added"
"$WINE" "$setup" /S /ADDTOPATH || fail "the second installer with /ADDTOPATH ended with status $?"
"$WINESERVER" -w
[ "$(system_path)" = "$path_added" ] || fail "a second /ADDTOPATH changed PATH again: $(system_path)"
ok "/ADDTOPATH: PATH ends with C:\\Program Files\\ta-verup, once"

# The installed program starts and ends (its start confirmation answered by the test hook).
log="$work/hooks.log"
VERUP_TEST_LOG="$(verup_wine_winpath "$work")\\hooks.log" VERUP_TEST_AUTOCONFIRM=cancel \
  "$WINE" "C:\\Program Files\\ta-verup\\ta-verup.exe" || fail "the installed program ended with status $?"
grep -q 'confirm cancel' "$log" && grep -q 'exit 0' "$log" || fail "the installed program did not run: $(cat "$log" 2>/dev/null)"
ok "the installed program starts and ends with status 0"

# While the program runs, the uninstaller refuses and leaves everything in place.
: >"$log"
VERUP_TEST_LOG="$(verup_wine_winpath "$work")\\hooks.log" VERUP_TEST_AUTOCONFIRM=ok VERUP_TEST_QUIT_AFTER_MS=60000 \
  "$WINE" "C:\\Program Files\\ta-verup\\ta-verup.exe" &
running=$!
for _ in $(seq 1 200); do
  grep -q 'window shown' "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'window shown' "$log" || fail "the installed program did not show its window"
# _?=DIR runs the uninstaller in place, so that its exit status is its answer. DIR must stand
# unquoted at the end of the command line: two arguments, which Wine joins with a space.
status=0
"$WINE" "C:\\Program Files\\ta-verup\\uninstall.exe" /S '_?=C:\Program' 'Files\ta-verup' || status=$?
[ "$status" -ne 0 ] && [ -f "$dir/ta-verup.exe" ] && [ -f "$link" ] && [ -f "$restore_link" ] ||
  fail "the uninstaller did not refuse while the program runs (status $status)"
ok "the uninstaller refuses while the program runs (status $status)"
"$WINESERVER" -k 2>/dev/null || true
wait "$running" 2>/dev/null || true
verup_wine_server "$prefix" 2

# Uninstall: the uninstaller copies itself away and removes the folder with it.
"$WINE" "C:\\Program Files\\ta-verup\\uninstall.exe" /S || fail "the uninstaller ended with status $?"
"$WINESERVER" -w
for _ in $(seq 1 50); do
  [ -e "$dir" ] || break
  sleep 0.1
done
[ ! -e "$dir" ] || fail "left behind: $(find "$dir")"
[ ! -e "$smdir" ] || fail "Start-menu entries left behind: $(ls "$smdir")"
if "$WINE" reg query "$key" >/dev/null 2>&1; then fail "uninstall entry left behind"; fi
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall: $(system_path)"
ok "uninstalled: folder, Start-menu folder, uninstall entry and the PATH entry gone"
