#!/usr/bin/env bash
# ta-verup-cli.exe under Wine updating two adapters at once (--port COM23 --port COM24), each a
# ta-sim on a COM port of the prefix; the adapter on COM24 answers LOADERR:
#   run_cli_gang_test.sh --prefix DIR --ta-sim PATH ta-verup-cli.exe
# Exit status 12 (some adapters failed), the update on COM23 complete and correct by its
# simulator's verdict while COM24 failed, every line behind its port's name, and the table with
# each port's result and its own settings backup. Then --canary 1 with its first port (COM25)
# answering LOADERR: exit status 12, the adapter on COM26 received nothing, and the table and the
# line under it name COM26 as not started.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

verup_wine_args 1 'ta-verup-cli.exe' "$@"
set -- "${VERUP_REST[@]}"
exe=$1

verup_wine_begin "$prefix"

verup_test_begin wine_cli_gang_test verup_winegang
verup_show=('*.log' '*.out')
verup_at_exit 'for n in 23 24 25 26; do verup_wine_unlink_com "$prefix" "$n" || true; done'

image="$work/RV230_211.BIN"
# Its digest beside it: the update checks the image against it.
verup_image_with_digest "$image" 4000
verup_wine_sim_com "$prefix" 23 "$work/com23.log" "$sim" --timeout 150 --expect-payload "$image" \
  --restart-delay 2000 --erase-ms 600
sim23=$VERUP_SIM_PID
verup_track "$sim23"
verup_wine_sim_com "$prefix" 24 "$work/com24.log" "$sim" --timeout 150 --fault loaderr \
  --restart-delay 2000 --erase-ms 600
verup_track "$VERUP_SIM_PID"

rc=0
"$WINE" "$exe" update "$(verup_wine_winpath "$image")" --port COM23 --port COM24 --yes >"$work/gang.out" 2>&1 \
  </dev/null || rc=$?
[ "$rc" -eq 12 ] || fail "the update of two adapters ended with status $rc, not 12"
sim_rc=0
wait "$sim23" || sim_rc=$?
[ "$sim_rc" -eq 0 ] || fail "ta-sim on COM23 did not judge its update complete and correct (status $sim_rc)"
grep -q 'payload 4000 bytes' "$work/com23.log" || fail "ta-sim on COM23 did not receive the 4000 payload bytes"
grep -q 'verdict: update complete' "$work/com23.log" || fail "no verdict from ta-sim on COM23"
ok "COM23: ta-sim's verdict: update complete"

out=$(tr -d '\r' <"$work/gang.out")
for port in COM23 COM24; do
  grep -q "^$port: \[バージョンアップ中\]" <<<"$out" || fail "no transfer line behind $port"
done
row23=$(grep -E '^COM23 +RV230 +2\.10 → 2\.11 +完了 \(0\) ' <<<"$out") || fail "no table row for COM23 done"
row24=$(grep -E '^COM24 +RV230 +2\.10 → 2\.11 +更新失敗 \(8\) ' <<<"$out") || fail "no table row for COM24 failed"
backup23=${row23##* }
backup24=${row24##* }
[ "$backup23" != "$backup24" ] || fail "both ports name one backup: $backup23"
grep -q '^バージョンアップできなかったTAがあります: COM24$' <<<"$out" || fail "the failed port is not named at the end"
ok "status 12, the table: $row23 | $row24"

# A canary that fails: the port after it is never started.
verup_wine_sim_com "$prefix" 25 "$work/com25.log" "$sim" --timeout 150 --fault loaderr \
  --restart-delay 2000 --erase-ms 600
sim25=$VERUP_SIM_PID
verup_track "$sim25"
verup_wine_sim_com "$prefix" 26 "$work/com26.log" "$sim" --timeout 150 --expect-payload "$image" \
  --restart-delay 2000 --erase-ms 600
sim26=$VERUP_SIM_PID
verup_track "$sim26"
rc=0
"$WINE" "$exe" update "$(verup_wine_winpath "$image")" --canary 1 --port COM25 --port COM26 --yes \
  >"$work/canary.out" 2>&1 </dev/null || rc=$?
[ "$rc" -eq 12 ] || fail "the update with a failing canary ended with status $rc, not 12"
# The canary's simulator ends by itself after the loader's failure; the other is stopped.
wait "$sim25" 2>/dev/null || true
kill "$sim26" 2>/dev/null || true
wait "$sim26" 2>/dev/null || true
grep -q 'received: 0 commands, start record , payload 0 bytes' "$work/com26.log" \
  || fail "ta-sim on COM26 received something from the update held back"
grep -q 'payload 4000 bytes' "$work/com25.log" || fail "ta-sim on COM25 (the canary) did not receive the image"
out=$(tr -d '\r' <"$work/canary.out")
! grep -q '^COM26: ' <<<"$out" || fail "COM26's run said something: it was not to start"
grep -qE '^COM25 +RV230 +2\.10 → 2\.11 +更新失敗 \(8\) ' <<<"$out" || fail "no table row for COM25 failed"
grep -qE '^COM26 +- +- +未開始 +- +-$' <<<"$out" || fail "no table row for COM26 not started"
grep -q '^先行してバージョンアップしたポートが完了しなかったため、次のポートは開始していません: COM26$' <<<"$out" \
  || fail "the port not started is not named under the table"
ok "--canary 1: COM25 failed, COM26 received nothing and is named as not started"
