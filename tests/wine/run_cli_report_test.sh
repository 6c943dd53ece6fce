#!/usr/bin/env bash
# ta-verup-cli.exe's history and support report under Wine, as the Start menu's
# "サポート用の情報を保存" runs it:
#   run_cli_report_test.sh --prefix DIR --ta-sim PATH ta-verup-cli.exe
# backup-settings on COM15 (ta-sim holding the ISDN number AT%B1=0312345678) leaves a backup, a run
# log that holds the number and a history record (appended by the Windows calls); history --json
# shows it; then `report --desktop` writes the report to the prefix's desktop and says where (its
# message box's text goes to the file VERUP_TEST_MESSAGE_BOX names): the number is nowhere in the
# report, the setting is there as its name and a mask, and its top names what was masked.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
. "$here/../../scripts/wine-env.sh"

if ! verup_wine_test_args "$@" || ! set -- "${VERUP_REST[@]}" || ! [ $# -eq 1 ]; then
  echo "usage: $0 --prefix DIR --ta-sim PATH ta-verup-cli.exe" >&2
  exit 2
fi
exe=$1

verup_wine_prefix "$prefix"
verup_wine_server "$prefix"

work=$(mktemp -d "${TMPDIR:-/tmp}/verup_winereport_XXXXXX")
sim_pid=
report=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  verup_wine_unlink_com "$prefix" 15 || true
  if [ -n "$report" ]; then rm -f "$report"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine_cli_report_test: FAIL: $*" >&2
  local f
  for f in "$work"/*.log "$work"/*.out "$work"/*.txt; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")" >&2
    cat "$f" >&2
  done
  exit 1
}
ok() { echo "wine_cli_report_test: ok: $*"; }

data=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)/AppData/Local/ta-verup
rm -rf "$data"

printf 'ATE1M1Q1V0X4\nATS0=2\nAT&D2\nAT%%B1=0312345678\nATS7=45\n' >"$work/adapter-settings.txt"
verup_wine_sim_com "$prefix" 15 "$work/com15.log" "$sim" --timeout 120 --reply-delay 5 \
  --settings "$work/adapter-settings.txt"
sim_pid=$VERUP_SIM_PID

rc=0
"$WINE" "$exe" backup-settings --port COM15 >"$work/backup.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "backup-settings ended with status $rc"
grep -rq 'AT%B1=0312345678' "$data/settings" || fail "the backup does not hold the number"
grep -rq '0312345678' "$data/logs" || fail "the run log does not hold the number"
ok "backup-settings on COM15: a backup and a run log that hold the number"

rc=0
"$WINE" "$exe" history --json >"$work/history.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "history ended with status $rc"
[ "$(wc -l <"$data/history.jsonl")" -eq 1 ] || fail "not one record in history.jsonl"
grep -q '"event":"history".*"mode":"backup-settings".*"port":"COM15".*"product":"RV230".*"version_before":"2.10"' \
  "$work/history.out" || fail "history does not show the run on COM15"
grep -q '"event":"result","exit_code":0,"outcome":"done","records":1' "$work/history.out" || fail "history's result"
ok "history: the run on COM15 recorded"

rc=0
VERUP_TEST_MESSAGE_BOX=$(verup_wine_winpath "$work")\\box.txt \
  "$WINE" "$exe" report --desktop >"$work/report.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "report --desktop ended with status $rc"
[ -f "$work/box.txt" ] || fail "no message box said where the report went"
head -n 1 "$work/box.txt" | grep -qx 'ta-verup-cli サポート用の情報' || fail "the box's caption"
winpath=$(sed -n 's/^サポート用の情報を保存しました: //p' "$work/box.txt" | tr -d '\r')
[ -n "$winpath" ] || fail "the box does not name the file"
case "$winpath" in *\\Desktop\\ta-verup-report-*.txt) ;; *) fail "the report is not on the desktop: $winpath" ;; esac
report=$("$WINE" winepath -u "$winpath" 2>/dev/null | tr -d '\r')
[ -f "$report" ] || fail "the file the box names is not there: $winpath ($report)"
grep -q "サポート用の情報を保存しました: $(printf '%s' "$winpath" | sed 's/[\\.]/\\&/g')" "$work/report.out" ||
  fail "the console does not name the file"
if grep -q '0312345678' "$report"; then fail "the number is in the report"; fi
grep -q 'AT%B1=\*\*\*\*\*\*\*\*\*\*' "$report" || fail "the setting is not in the report as its name and a mask"
grep -q '^設定値は名前だけを残し、値の文字を \* に置き換えています (ISDN 番号などを含むため)。伏せた設定: %B1, &D, E, M, Q, S0, S7, V, X' \
  "$report" || fail "the report's top does not name what was masked"
grep -q '^==== status ====' "$report" || fail "no status in the report"
grep -q '^Windows ' "$report" || fail "the report does not name the system"
ok "report --desktop: $winpath, the number masked, the masked names at its top"
