#!/usr/bin/env bash
# "設定値の書き戻し" under Wine, its non-dialog part (the file and the port on its command line):
#   run_restore_test.sh --prefix DIR --ta-sim PATH ta-verup-restore.exe ta-verup-cli.exe
# A settings backup in a folder whose name holds spaces, "&" and " --port COM9 --force" is restored
# through the launcher into ta-sim on COM5: exit status 0, the launcher's words for it, and ta-sim
# holds exactly the backup's settings (nothing of the path became an argument: COM9 has no
# device). A backup whose own name holds such text after the product and "_" reaches ta-verup-cli
# as that one name and is restored (status 0, no --force passed); a name with no product at its
# start gets the second question, which nobody answers here: status 7, nothing of it sent. Then a
# port that is not a COM name ("COM5 --force") is refused before anything starts: status 2,
# ta-sim hears nothing more.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

verup_wine_args 2 'ta-verup-restore.exe ta-verup-cli.exe' "$@"
set -- "${VERUP_REST[@]}"
launcher=$1 cli=$2

verup_wine_begin "$prefix"

verup_test_begin wine_restore_launcher_test verup_restore
verup_show=('*.log' '*.out')
sim_pid=
verup_at_exit 'verup_stop "$sim_pid"'
verup_at_exit 'verup_wine_unlink_com "$prefix" 5'

# The launcher finds ta-verup-cli.exe beside itself, as the installer puts them.
mkdir -p "$work/program"
cp "$launcher" "$work/program/ta-verup-restore.exe"
cp "$cli" "$work/program/ta-verup-cli.exe"

# The adapter holds other settings than the backup.
printf 'ATE1M1Q1V0X4\nATS0=1\nAT&D2\n' >"$work/adapter-settings.txt"
verup_wine_sim_com "$prefix" 5 "$work/com5.log" "$sim" --timeout 120 --reply-delay 5 \
  --settings "$work/adapter-settings.txt"
sim_pid=$VERUP_SIM_PID

dir="$work/backups & echo x --port COM9 --force"
mkdir -p "$dir"
backup="$dir/RV230_2.10_20261216-143645.txt"
printf 'ATE1M1Q1V0X4\r\nATS0=7\r\nAT&D0\r\nATS10=255\r\n' >"$backup"
odd="$dir/RV230_2.10_20261216-143645 --force.txt"
cp "$backup" "$odd"

rc=0
"$WINE" "$work/program/ta-verup-restore.exe" --file "$(verup_wine_winpath "$backup")" --port com5 \
  >"$work/restore.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "the launcher ended with status $rc"
grep -q '設定値を書き戻しました (終了ステータス 0)。' "$work/restore.out" || fail "the launcher did not report the restore"
grep -q -- '実行: ta-verup-cli restore-settings ".*backups & echo x --port COM9 --force.RV230_2.10_20261216-143645.txt" --port COM5$' "$work/restore.out" ||
  fail "the launcher did not show the command with the file as one quoted argument"
sleep 1
grep -q '< <LF>ATS0=7<CR>' "$work/com5.log" || fail "ta-sim did not receive the backup's lines"
grep -q 'settings stored: 4 lines' "$work/com5.log" || fail "ta-sim did not store the settings (AT&W)"
ok "backup in a folder with spaces, '&' and ' --port COM9 --force' in its name restored on COM5"


# " --force" in the file's own name stays in the name: the name starts with the product and "_",
# so ta-verup-cli takes it (and checks the product) without any --force of its own.
before=$(wc -l <"$work/com5.log")
rc=0
"$WINE" "$work/program/ta-verup-restore.exe" --file "$(verup_wine_winpath "$odd")" --port COM5 \
  >"$work/odd.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 0 ] || fail "a backup named '... --force.txt' ended with status $rc, not 0"
grep -q -- '実行: ta-verup-cli restore-settings ".*RV230_2.10_20261216-143645 --force.txt" --port COM5$' "$work/odd.out" ||
  fail "the launcher did not pass the name '... --force.txt' as one argument, without --force"
if grep -q 'このファイル名には製品IDがありません' "$work/odd.out"; then fail "the name '... --force.txt' was asked about"; fi
sleep 0.5
tail -n +"$((before + 1))" "$work/com5.log" | grep -q '< ATI3' || fail "ta-sim was not asked for its product"
tail -n +"$((before + 1))" "$work/com5.log" | grep -q '< <LF>ATS0=7<CR>' || fail "ta-sim did not receive the backup"
ok "a backup named '... --force.txt' reaches ta-verup-cli as one name, its product checked (status 0)"

# A name without a product ID and nobody to answer the second question: status 7, nothing of the
# backup sent (the launcher's own question; ta-verup-cli's --force is not the launcher's to give).
plain="$dir/settings.txt"
printf 'ATE1M1Q1V0X4\r\nATS0=8\r\n' >"$plain"
before=$(wc -l <"$work/com5.log")
rc=0
"$WINE" "$work/program/ta-verup-restore.exe" --file "$(verup_wine_winpath "$plain")" --port COM5 \
  >"$work/plain.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 7 ] || fail "a backup named settings.txt without an answer ended with status $rc, not 7"
grep -q '製品ID: RV230' "$work/plain.out" || fail "the second question did not show the adapter's product"
grep -q 'この本機 (RV230) に書き戻しますか？ \[y/N\]' "$work/plain.out" || fail "no second question"
sleep 0.5
if tail -n +"$((before + 1))" "$work/com5.log" | grep -q 'ATS0=8'; then fail "ta-sim heard settings.txt's lines"; fi
ok "settings.txt without an answer: the adapter's product shown, status 7, nothing of it sent"

# A port that is not a COM name never reaches ta-verup-cli.
before=$(wc -l <"$work/com5.log")
rc=0
"$WINE" "$work/program/ta-verup-restore.exe" --file "$(verup_wine_winpath "$backup")" --port 'COM5 --force' \
  >"$work/badport.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 2 ] || fail "a port 'COM5 --force' ended with status $rc, not 2"
grep -q 'ポートは COM と番号で指定してください' "$work/badport.out" || fail "no word on the refused port"
if grep -q '実行: ta-verup-cli' "$work/badport.out"; then fail "ta-verup-cli was started for the refused port"; fi
sleep 0.5
[ "$(wc -l <"$work/com5.log")" -eq "$before" ] || fail "ta-sim heard something after the refused port"
ok "port 'COM5 --force' refused with status 2 before ta-verup-cli starts"

# What ta-sim holds at the end (it says so when it is stopped): the backup's settings, with the
# first line as the restore sends it (echo off, result codes on).
verup_stop "$sim_pid"
sim_pid=
# (ta-sim keeps each restore's lines after the last: the backup and its '... --force.txt' copy.)
grep -qE 'settings now: ATE0M1Q0V1X4 \| ATS0=7 \| AT&D0 \| ATS10=255 \| ATE0M1Q0V1X4 \| ATS0=7 \| AT&D0 \| ATS10=255$' \
  "$work/com5.log" ||
  fail "ta-sim does not hold the backup's settings: $(grep 'settings now' "$work/com5.log" || true)"
ok "ta-sim holds $(grep 'settings now' "$work/com5.log" | tail -1 | sed 's/^t=[0-9]* //')"
