#!/usr/bin/env bash
# A DLL planted beside the Windows programs is not loaded:
#   run_dll_search_test.sh --prefix DIR --dll winmm.dll --control winmm_importer.exe \
#                          ta-verup.exe ta-verup-cli.exe
# Makes a fresh Wine prefix DIR and copies into its user's Downloads folder the two programs, the
# control (a program that imports winmm.dll) and a winmm.dll of the test's own, whose DllMain
# leaves winmm-loaded.txt in its folder. Wine is told to prefer a winmm.dll it finds to its own
# (WINEDLLOVERRIDES winmm=n,b), as Windows does for a DLL that is not a known DLL: the program's
# folder comes first. Every program is started from that folder, as from Explorer.
#   - the control loads the planted DLL (otherwise this test could not see a hijack);
#   - ta-verup-cli.exe --version, and identify on a port without a device (the run loads
#     winmm.dll's timer functions at run time and its log says from where);
#   - ta-verup.exe with its window shown, then ended by its test hook (the window's timers load
#     winmm.dll's functions at run time; the test log says from where);
# and after each of the programs no marker, and the timer functions from the system folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

prefix= dll= control=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --dll) dll=$2; shift 2 ;;
    --control) control=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$dll" ] || [ -z "$control" ] || [ $# -ne 2 ]; then
  echo "usage: $0 --prefix DIR --dll winmm.dll --control IMPORTER.exe ta-verup.exe ta-verup-cli.exe" >&2
  exit 2
fi
gui=$1 cli=$2
# The programs run in the Downloads folder: every path from here on absolute.
prefix=$(realpath -m "$prefix")

verup_test_begin wine_dll_search_test verup_dllsearch
verup_show=('*.out' '*.log')
verup_at_exit 'verup_wine_stop "$prefix"'

# A display of our own for the window.
verup_xvfb_start

verup_wine_prefix "$prefix" --fresh
verup_wine_server "$prefix" 2
user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
downloads=$user/Downloads
# Wine makes the user's Downloads a link to the Linux home folder: a folder of the prefix's own.
if [ -L "$downloads" ]; then rm -f "$downloads"; fi
mkdir -p "$downloads"
cp "$gui" "$cli" "$control" "$dll" "$downloads"/
[ "$(basename "$dll")" = winmm.dll ] || mv "$downloads/$(basename "$dll")" "$downloads/winmm.dll"
marker=$downloads/winmm-loaded.txt
cd "$downloads"
verup_wine_unlink_com "$prefix" 19
# Each program started with the override (set here, as the helpers above set the variable anew).
overrides="$WINEDLLOVERRIDES;winmm=n,b"
wine_n() { WINEDLLOVERRIDES=$overrides "$WINE" "$@"; }

planted() {
  [ -f "$marker" ] || return 1
  echo "the planted winmm.dll was loaded by: $(tr -d '\r' <"$marker" | tr '\n' ' ')"
}

# ---- the control: a program that imports winmm.dll loads the planted one -------------------------
rm -f "$marker"
wine_n "./$(basename "$control")" >"$work/control.out" 2>&1 </dev/null || fail "the control ended with status $?"
planted >/dev/null || fail "the control did not load the planted winmm.dll: this test could not see a hijack"
ok "control: $(planted)"

# ---- ta-verup-cli.exe ---------------------------------------------------------------------------
rm -f "$marker"
rc=0
wine_n ./ta-verup-cli.exe --version >"$work/version.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "ta-verup-cli.exe --version ended with status $rc"
grep -q '^ta-verup-cli ' "$work/version.out" || fail "ta-verup-cli.exe --version printed no version"
if why=$(planted); then fail "ta-verup-cli.exe --version: $why"; fi
ok "ta-verup-cli.exe --version: $(tr -d '\r' <"$work/version.out"), no planted DLL loaded"

data=$user/AppData/Local/ta-verup
rm -rf "$data"
rc=0
wine_n ./ta-verup-cli.exe identify --port COM19 >"$work/identify.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 4 ] || fail "ta-verup-cli.exe identify on a port without a device ended with status $rc, not 4"
if why=$(planted); then fail "ta-verup-cli.exe identify: $why"; fi
mapfile -t logs < <(find "$data/logs" -type f -name '*.log' 2>/dev/null)
[ "${#logs[@]}" -eq 1 ] || fail "expected one run log in $data/logs, found ${#logs[@]}"
cp "${logs[0]}" "$work/identify-run.log"
tick=$(grep -o 'system timer: .*' "${logs[0]}" | tr -d '\r' || true)
grep -qiF 'system timer: 1 ms tick from C:\windows\system32\winmm.dll' "${logs[0]}" ||
  fail "ta-verup-cli.exe's run log does not have the timer functions from the system folder: '$tick'"
ok "ta-verup-cli.exe identify --port COM19: status 4, no planted DLL loaded; run log: $tick"

# ---- ta-verup.exe -------------------------------------------------------------------------------
rm -f "$marker"
hooks=$work/hooks.log
: >"$hooks"
rc=0
VERUP_TEST_LOG="$(verup_wine_winpath "$work")\\hooks.log" VERUP_TEST_AUTOCONFIRM=ok VERUP_TEST_QUIT_AFTER_MS=1000 \
  timeout 120 env WINEDLLOVERRIDES="$overrides" "$WINE" ./ta-verup.exe >"$work/gui.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "ta-verup.exe ended with status $rc"
if ! grep -q ' window shown' "$hooks" || ! grep -q ' exit 0' "$hooks"; then
  fail "ta-verup.exe did not show its window and end"
fi
if why=$(planted); then fail "ta-verup.exe: $why"; fi
tick=$(grep -o 'system timer: .*' "$hooks" | tr -d '\r' || true)
grep -qiF 'system timer: 1 ms tick from C:\windows\system32\winmm.dll' "$hooks" ||
  fail "ta-verup.exe did not take the timer functions from the system folder: '$tick'"
ok "ta-verup.exe: window shown and ended, no planted DLL loaded; $tick"
