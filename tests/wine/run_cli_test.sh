#!/usr/bin/env bash
# ta-verup-cli.exe under Wine against ta-sim on COM ports of the prefix:
#   run_cli_test.sh --prefix DIR --ta-sim PATH ta-verup-cli.exe
# First `identify` (COM11: only the identification commands, the two firmware areas reported),
# `doctor --port COM23` (a port above COM20: every check there, the line naming the product and
# version, only the identification heard), then a whole `update` of a 20,000-byte image (COM12): exit status 0 and "完了", the simulator's
# verdict that the payload and the settings arrived whole and in order, and the settings backup
# and the run log in the program's folder of the prefix (%LOCALAPPDATA%\ta-verup).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

verup_wine_args 1 'ta-verup-cli.exe' "$@"
set -- "${VERUP_REST[@]}"
exe=$1

verup_wine_begin "$prefix"

verup_test_begin wine_cli_test verup_winecli
verup_show=('*.log' '*.out')
verup_at_exit 'for n in 11 12 23; do verup_wine_unlink_com "$prefix" "$n" || true; done'
heard() { sed -n 's/^t=[0-9]* < //p' "$1"; }

# The program's own folder in the prefix, empty before the update.
data=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)/AppData/Local/ta-verup
rm -rf "$data"

# ---- identify -----------------------------------------------------------------------------------
verup_wine_sim_com "$prefix" 11 "$work/com11.log" "$sim" --timeout 120 --reply-delay 5 --firm-area
verup_track "$VERUP_SIM_PID"
rc=0
"$WINE" "$exe" identify --port COM11 >"$work/identify.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "identify ended with status $rc"
grep -q '^製品ID: RV230' "$work/identify.out" || fail "identify did not name the product"
grep -q '^ファームウェアバージョン: 2.10' "$work/identify.out" || fail "identify did not give the version"
grep -q '^ファームウェア領域: 2' "$work/identify.out" || fail "identify did not report the two firmware areas"
want='ATE0Q0V1\Q3<CR>
ATI3\I1<CR>
AT\I<CR>'
[ "$(heard "$work/com11.log")" = "$want" ] || fail "ta-sim on COM11 heard more than the identification"
ok "identify on COM11: $(tr '\n' ' ' <"$work/identify.out")"

# ---- doctor on a port above COM20 ------------------------------------------------------------------
verup_wine_sim_com "$prefix" 23 "$work/com23.log" "$sim" --timeout 120 --reply-delay 5
verup_track "$VERUP_SIM_PID"
rc=0
"$WINE" "$exe" doctor --json --port COM23 >"$work/doctor.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "doctor --port COM23 ended with status $rc"
for id in device driver held line; do
  grep -q "\"event\":\"check\",.*\"id\":\"$id\",\"port\":\"COM23\"" "$work/doctor.out" || fail "doctor gave no $id check"
done
grep -q '"id":"held","port":"COM23","status":"ok"' "$work/doctor.out" || fail "doctor found COM23 held"
grep -q '"id":"line","port":"COM23","status":"ok","text":"本機が応答しました: RV230 2.10' "$work/doctor.out" ||
  fail "doctor's line check did not name the product and version"
grep -q '"event":"result","exit_code":0,"outcome":"done"' "$work/doctor.out" || fail "doctor's result event"
[ "$(heard "$work/com23.log")" = "$want" ] || fail "ta-sim on COM23 heard more than the identification"
ok "doctor --port COM23: every check, the line names RV230 2.10"

# ---- update -------------------------------------------------------------------------------------
image="$work/RV230_211.BIN"
# Its digest beside it: the update checks the image against it.
verup_image_with_digest "$image" 20000
verup_wine_sim_com "$prefix" 12 "$work/com12.log" "$sim" --timeout 150 --expect-payload "$image" \
  --restart-delay 2000 --erase-ms 600
sim12=$VERUP_SIM_PID
verup_track "$sim12"
rc=0
"$WINE" "$exe" update "$(verup_wine_winpath "$image")" --port COM12 --yes >"$work/update.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "update ended with status $rc"
grep -q '本機のバージョンアップが完了しました。' "$work/update.out" || fail "update did not end with the completion message"
sim_rc=0
wait "$sim12" || sim_rc=$?
[ "$sim_rc" -eq 0 ] || fail "ta-sim did not judge the update complete and correct (status $sim_rc)"
grep -q 'payload 20000 bytes' "$work/com12.log" || fail "ta-sim did not receive the 20000 payload bytes"
grep -q 'verdict: update complete' "$work/com12.log" || fail "no verdict from ta-sim"
ok "update on COM12: status 0, ta-sim's verdict: update complete"

# ---- what the program kept ------------------------------------------------------------------------
mapfile -t backups < <(find "$data/settings" -type f -name 'RV230_2.10_*.txt' 2>/dev/null)
[ "${#backups[@]}" -eq 1 ] || fail "expected one settings backup in $data/settings, found ${#backups[@]}"
[ "$(od -An -c "${backups[0]}" | tr -s ' ')" = "$(printf 'ATE1M1Q1V0X4\r\nATS0=1\r\nAT&D2\r\n' | od -An -c | tr -s ' ')" ] ||
  fail "the backup does not hold the adapter's listing as sent"
mapfile -t logs < <(find "$data/logs" -type f -name '*.log' 2>/dev/null)
[ "${#logs[@]}" -eq 2 ] || fail "expected two run logs in $data/logs, found ${#logs[@]}"
grep -q 'payload complete: 400 blocks, 20000 bytes' "${logs[@]}" || fail "the update's log has no payload summary"
ok "backup $(basename "${backups[0]}") and ${#logs[@]} run logs in %LOCALAPPDATA%\\ta-verup"

# ---- the 1 ms tick and the transfer's rate ---------------------------------------------------------
# The timer functions come from winmm.dll of the system folder, loaded at run time (the program
# does not import it): the run log says so. The transfer runs near the poll's bound of 5,000 B/s
# (4,900-5,000 B/s on an idle machine, about 4,100 B/s while the other Wine suites run beside
# it); it must stay above the 3,200 B/s that the system's default tick of 15.6 ms would allow on
# Windows.
grep -qiF 'system timer: 1 ms tick from C:\windows\system32\winmm.dll' "${logs[@]}" ||
  fail "the run logs do not have the timer functions from the system folder: $(grep -ho 'system timer: .*' "${logs[@]}")"
transfer=$(grep -ho 'payload complete: .*' "${logs[@]}" | tr -d '\r')
rate=$(echo "$transfer" | sed -n 's/.*(\([0-9]*\) B\/s).*/\1/p')
[ -n "$rate" ] || fail "no transfer rate in the update's log"
[ "$rate" -ge 3300 ] || fail "the transfer ran at $rate B/s, below 3,300 B/s: $transfer"
ok "$(grep -ho 'system timer: .*' "${logs[0]}" | tr -d '\r')"
ok "transfer under Wine: $transfer"

# ---- help in the user's language --------------------------------------------------------------------
# The help follows the user's UI language, which Wine takes from the locale of the process.
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 "$WINE" "$exe" update --help >"$work/help-ja.out" 2>&1 </dev/null ||
    fail "update --help in Japanese ended with status $?"
  grep -q '^使い方: ' "$work/help-ja.out" || fail "update --help with a Japanese UI language is not in Japanese"
  ok "update --help with a Japanese UI language: $(sed -n 's/^\(使い方: .*\)/\1/p' "$work/help-ja.out" | head -n 1)"
else
  echo "wine_cli_test: skipped: the help in Japanese (no ja_JP.UTF-8 locale; scripts/setup.sh generates it)"
fi
LC_ALL=C LANG=C "$WINE" "$exe" update --help >"$work/help-en.out" 2>&1 </dev/null || fail "update --help ended with status $?"
grep -q '^Usage: ' "$work/help-en.out" || fail "update --help with an English UI language is not in English"
ok "update --help with an English UI language: $(grep -m1 '^Usage: ' "$work/help-en.out")"
