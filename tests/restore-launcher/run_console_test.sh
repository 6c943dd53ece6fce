#!/usr/bin/env bash
# What a Windows console shows of ta-verup-cli, under Wine and Xvfb, in a prefix of its own
# (Japanese locale):
#   run_console_test.sh --prefix DIR --ta-sim PATH console_capture.exe ta-verup-restore.exe ta-verup-cli.exe \
#     ta-verup.exe
# Each program runs in a new console (console_capture), whose screen is read back once it ends:
# - in cmd: identify against ta-sim on COM15 (standard output) and a usage error (standard
#   error) show their Japanese as it is, and the usage error is Japanese through and through;
#   the help is Japanese and points to the guide's Start menu entry and file, not a manual page;
# - in cmd, redirected to a file: the file holds the same text as UTF-8 bytes, the console none;
# - the window program's --help: Japanese in the console it was typed in, and as UTF-8 in a file;
# - in "設定値の書き戻し": the launcher's own lines and ta-verup-cli's in the one console, the
#   backup restored;
# - a backup whose name names no product: the second question shows the adapter's product; yes
#   restores with --force, no (and no answer) sends nothing of the backup.
# VERUP_CONSOLE_SHOT=FILE.png keeps a picture of the restore console with the second question.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
. "$here/../../scripts/wine-env.sh"

if ! verup_wine_test_args "$@" || ! set -- "${VERUP_REST[@]}" || ! [ $# -eq 4 ]; then
  echo "usage: $0 --prefix DIR --ta-sim PATH console_capture.exe ta-verup-restore.exe ta-verup-cli.exe ta-verup.exe" >&2
  exit 2
fi
capture=$1 launcher=$2 cli=$3 window=$4
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/verup_console_XXXXXX")
sim_pid= xvfb=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  verup_wine_unlink_com "$prefix" 15 || true
  verup_wine_stop "$prefix" || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine_console_test: FAIL: $*" >&2
  local f
  for f in "$work"/*.log "$work"/*.out "$work"/*.screen; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")" >&2
    cat "$f" >&2
  done
  exit 1
}
ok() { echo "wine_console_test: ok: $*"; }

# A display of our own: a Wine console is a window.
mkdir -p "$work/fb"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

verup_wine_prefix "$prefix"
verup_wine_server "$prefix" 2

# The programs side by side, as the installer puts them.
mkdir -p "$work/program"
cp "$capture" "$work/program/console_capture.exe"
cp "$launcher" "$work/program/ta-verup-restore.exe"
cp "$cli" "$work/program/ta-verup-cli.exe"
cp "$window" "$work/program/ta-verup.exe"
w_cli=$(verup_wine_winpath "$work/program/ta-verup-cli.exe")

printf 'ATE1M1Q1V0X4\nATS0=1\nAT&D2\n' >"$work/adapter-settings.txt"
verup_wine_sim_com "$prefix" 15 "$work/com15.log" "$sim" --timeout 200 --reply-delay 5 \
  --settings "$work/adapter-settings.txt"
sim_pid=$VERUP_SIM_PID

# in_console NAME [console_capture options] -- PROGRAM ARGS: NAME.screen and status in `rc`.
in_console() {
  local name=$1
  shift
  rc=0
  timeout 120 "$WINE" "$work/program/console_capture.exe" "$(verup_wine_winpath "$work/$name.screen")" "$@" \
    >"$work/$name.out" 2>&1 </dev/null || rc=$?
  [ -f "$work/$name.screen" ] || fail "$name: no screen captured (status $rc)"
}
shows() { grep -qF -- "$2" "$work/$1.screen" || fail "$1: the console does not show: $2"; }

# ---- cmd: standard output and standard error in the console --------------------------------------
in_console identify -- cmd /c "$w_cli" identify --port COM15
[ "$rc" -eq 0 ] || fail "identify in cmd ended with status $rc"
shows identify '製品ID: RV230'
shows identify 'ファームウェアバージョン: 2.10'
ok "identify in cmd: $(grep -F '製品ID' "$work/identify.screen")"

in_console usage -- cmd /c "$w_cli" update --port
[ "$rc" -eq 2 ] || fail "update --port in cmd ended with status $rc, not 2"
shows usage 'コマンドラインの指定に誤りがあります。'
shows usage '使い方の説明: ta-verup-cli update --help'
if grep -q 'required\|missing\|PORT' "$work/usage.screen"; then fail "usage: the parser's English in the console"; fi
ok "usage error in cmd: $(tr '\n' ' ' <"$work/usage.screen")"

# The help in the console: Japanese, and the guide as a Windows user finds it.
in_console help -- cmd /c "$w_cli" update --help
[ "$rc" -eq 0 ] || fail "update --help in cmd ended with status $rc"
shows help '使い方: ta-verup-cli update [オプション] ファームウェアファイル'
shows help 'スタートメニューの「ISDN TA バージョンアップ ユーティリティ」にある'
shows help 'guide\guide.html'
if grep -q 'man ta-verup-cli' "$work/help.screen"; then fail "help: Windows is told of a manual page"; fi
ok "update --help in cmd: $(grep -c '' "$work/help.screen") lines, the guide at $(grep -o '[A-Z]:.*guide.html' "$work/help.screen" | head -1)"

# ---- cmd with the output redirected to a file: UTF-8 there, nothing in the console -----------------
w_file=$(verup_wine_winpath "$work/redirected.txt")
in_console redirect -- cmd /c "$w_cli identify --port COM15 > $w_file 2>&1"
[ "$rc" -eq 0 ] || fail "identify redirected in cmd ended with status $rc"
[ -f "$work/redirected.txt" ] || fail "no redirected file"
iconv -f UTF-8 -t UTF-8 "$work/redirected.txt" >/dev/null || fail "the redirected file is not UTF-8"
grep -q '^製品ID: RV230' "$work/redirected.txt" || fail "the redirected file does not hold the product as UTF-8"
if grep -q '製品ID' "$work/redirect.screen"; then fail "the redirected text came to the console as well"; fi
ok "identify redirected in cmd: the file holds $(grep -c '' "$work/redirected.txt") lines of UTF-8"

# ---- the window program's --help: in the console of cmd, and redirected to a file ----------------
w_window=$(verup_wine_winpath "$work/program/ta-verup.exe")
in_console window_help -- cmd /c "$w_window" --help
[ "$rc" -eq 0 ] || fail "ta-verup --help in cmd ended with status $rc"
shows window_help '使い方: ta-verup [--port COMn] [ファームウェアファイル]'
shows window_help '「ISDN TA バージョンアップ ユーティリティ 利用の手引き」をご覧ください。'
if grep -q 'Usage\|man ta-verup' "$work/window_help.screen"; then fail "ta-verup --help: English or a manual page"; fi
rc=0
timeout 60 "$WINE" "$work/program/ta-verup.exe" --help >"$work/window_help.txt" 2>/dev/null </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "ta-verup --help to a file ended with status $rc"
iconv -f UTF-8 -t UTF-8 "$work/window_help.txt" >/dev/null || fail "ta-verup --help to a file is not UTF-8"
head -n 1 "$work/window_help.txt" | grep -q '^使い方: ta-verup \[--port COMn\] \[ファームウェアファイル\]' ||
  fail "ta-verup --help to a file: $(head -n 1 "$work/window_help.txt")"
ok "ta-verup --help: Japanese in the console and as UTF-8 in a file"

# ---- "設定値の書き戻し": the launcher's lines and ta-verup-cli's in one console --------------------
mkdir -p "$work/backups"
backup="$work/backups/RV230_2.10_20261216-143645 - コピー.txt"
printf 'ATE1M1Q1V0X4\r\nATS0=7\r\nAT&D0\r\nATS10=255\r\n' >"$backup"
in_console restore --press-keys -- "$(verup_wine_winpath "$work/program/ta-verup-restore.exe")" \
  --file "$(verup_wine_winpath "$backup")" --port COM15
[ "$rc" -eq 0 ] || fail "the launcher ended with status $rc"
shows restore '設定値の書き戻し: 設定値のバックアップを選び、本機に書き戻します。'
shows restore '設定値を書き戻しました (終了ステータス 0)。'
shows restore '何かキーを押すと閉じます。'
# ta-verup-cli's own words, in the same console.
shows restore '設定値を戻しました。'
grep -q 'ATS0=7<CR>' "$work/com15.log" || fail "ta-sim did not receive the backup's lines"
if grep -q 'このファイル名には製品IDがありません' "$work/restore.screen"; then
  fail "a copy's name ('… - コピー.txt') was asked about"
fi
ok "restore console: $(grep -c '' "$work/restore.screen") lines, the copy '… - コピー.txt' restored"

# ---- a name without a product ID: the second question --------------------------------------------
nameless="$work/backups/settings.txt"
printf 'ATE1M1Q1V0X4\r\nATS0=3\r\nAT&D1\r\n' >"$nameless"
before=$(wc -l <"$work/com15.log")
in_console refuse --type $'n\n' --press-keys -- "$(verup_wine_winpath "$work/program/ta-verup-restore.exe")" \
  --file "$(verup_wine_winpath "$nameless")" --port COM15
[ "$rc" -eq 7 ] || fail "no to the second question ended with status $rc, not 7"
shows refuse 'このファイル名には製品IDがありません: settings.txt'
shows refuse '製品ID: RV230'
shows refuse 'この本機 (RV230) に書き戻しますか？ [y/N]: n'
shows refuse '書き戻しませんでした。本機の設定値は変わっていません。'
sleep 0.5
if tail -n +"$((before + 1))" "$work/com15.log" | grep -q 'ATS0=3'; then fail "ta-sim heard the backup after no"; fi
tail -n +"$((before + 1))" "$work/com15.log" | grep -q 'ATI3' || fail "ta-sim was not asked for its product"
ok "no to the second question: status 7, only the identification heard"

if [ -n "${VERUP_CONSOLE_SHOT:-}" ]; then
  # The question as the user sees it: the console left open at it for a picture.
  "$WINE" "$work/program/console_capture.exe" "$(verup_wine_winpath "$work/shot.screen")" -- \
    "$(verup_wine_winpath "$work/program/ta-verup-restore.exe")" --file "$(verup_wine_winpath "$nameless")" \
    --port COM15 >/dev/null 2>&1 </dev/null &
  shot=$!
  sleep 12
  xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null | pnmtopng >"$VERUP_CONSOLE_SHOT" 2>/dev/null || true
  kill "$shot" 2>/dev/null || true
  wait "$shot" 2>/dev/null || true
  verup_wine_stop "$prefix" || true
  verup_wine_server "$prefix" 2
fi

before=$(wc -l <"$work/com15.log")
in_console accept --type $'y\n' --press-keys -- "$(verup_wine_winpath "$work/program/ta-verup-restore.exe")" \
  --file "$(verup_wine_winpath "$nameless")" --port COM15
[ "$rc" -eq 0 ] || fail "yes to the second question ended with status $rc"
shows accept 'この本機 (RV230) に書き戻しますか？ [y/N]: y'
shows accept '--force'
shows accept '設定値を書き戻しました (終了ステータス 0)。'
sleep 0.5
tail -n +"$((before + 1))" "$work/com15.log" | grep -q 'ATS0=3<CR>' || fail "ta-sim did not receive the backup after yes"
ok "yes to the second question: restored with --force"

# What ta-sim holds at the end (it keeps each restore's lines after the last): the copy's, then
# the nameless backup's after yes; nothing of the run answered no.
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=
grep -q 'settings now: ATE0M1Q0V1X4 | ATS0=7 | AT&D0 | ATS10=255 | ATE0M1Q0V1X4 | ATS0=3 | AT&D1$' "$work/com15.log" ||
  fail "ta-sim does not hold the backup's settings: $(grep 'settings now' "$work/com15.log" || true)"
ok "ta-sim holds $(grep 'settings now' "$work/com15.log" | tail -1 | sed 's/^t=[0-9]* //')"
