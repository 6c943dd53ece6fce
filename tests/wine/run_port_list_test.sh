#!/usr/bin/env bash
# The port descriptions of the Windows programs under Wine:
#   run_port_list_test.sh --prefix DIR --ta-sim PATH port_list_test.exe ta-verup-cli.exe
# In a fresh prefix of its own, COM5 linked to a ta-sim pseudo-terminal, COM15 without a device
# and COM23 declared to Wine (HKLM\Software\Wine\Ports, which Wine's mount manager reads when its
# server starts and then lists in HARDWARE\DEVICEMAP\SERIALCOMM and among the DOS device names):
# `ta-verup-cli.exe list-ports` (text and --json) lists COM1 to COM20, then COM23, and says what
# Wine's SetupAPI knows of them (Wine makes no Ports-class device for the COM links of a prefix:
# the descriptions are empty, and the run says so); `identify --port auto` finds the adapters on
# COM5 and COM23. Then port_list_test.exe checks the descriptions
# itself and registers a port device for COM5 as a USB serial driver's installation does, and
# list-ports shows its friendly name and hardware ID on COM5's line.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

verup_wine_args 2 'port_list_test.exe ta-verup-cli.exe' "$@"
set -- "${VERUP_REST[@]}"
test_exe=$1
cli=$2

verup_wine_begin "$prefix" --fresh

verup_test_begin wine_port_list_test verup_wineports
verup_show=('*.out')
verup_at_exit 'verup_wine_stop "$prefix"'

verup_wine_sim_com "$prefix" 5 "$work/com5.log" "$sim" --timeout 300
verup_track "$VERUP_SIM_PID"
verup_wine_unlink_com "$prefix" 15
verup_wine_sim_com "$prefix" 23 "$work/com23.log" "$sim" --timeout 300
verup_track "$VERUP_SIM_PID"
"$WINE" reg add 'HKLM\Software\Wine\Ports' /v COM23 /d "$VERUP_SIM_PTY" /f >/dev/null 2>&1
verup_wine_stop "$prefix"
verup_wine_server "$prefix"

names='"COM1","COM2","COM3","COM4","COM5","COM6","COM7","COM8","COM9","COM10","COM11","COM12","COM13","COM14","COM15","COM16","COM17","COM18","COM19","COM20","COM23"'

rc=0
"$WINE" "$cli" --json list-ports >"$work/json.out" 2>"$work/json.err.out" || rc=$?
[ "$rc" -eq 0 ] || fail "list-ports --json ended with $rc"
tr -d '\r' <"$work/json.out" >"$work/json.txt"
grep -qF "\"ports\":[$names]" "$work/json.txt" || fail "list-ports --json does not list COM1 to COM20 and COM23 in order"
[ "$(grep -o '"name":"COM[0-9]*"' "$work/json.txt" | wc -l)" -eq 21 ] || fail "list-ports --json: not one detail per port"
com5=$(grep -o '{[^{}]*"name":"COM5"[^{}]*}' "$work/json.txt")
echo "wine_port_list_test: what Wine's SetupAPI gives for COM5 (linked to $(readlink "$WINEPREFIX/dosdevices/com5")): $com5"
grep -qF '"event":"result","exit_code":0' "$work/json.txt" || fail "no result event"

# --port auto tries every listed port, COM23 included: two adapters answer (COM5 and COM23), so
# the command refuses to choose and names both.
rc=0
"$WINE" "$cli" --json identify --port auto >"$work/auto.out" 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "identify --port auto chose one of two adapters"
tr -d '\r' <"$work/auto.out" >"$work/auto.txt"
grep -qF '"found":["COM5","COM23"]' "$work/auto.txt" || fail "identify --port auto did not find the adapters on COM5 and COM23"
grep -qF '{"outcome":"done","port":"COM23","product":"RV230"' "$work/auto.txt" ||
  fail "identify --port auto did not identify the adapter on COM23"

"$WINE" "$test_exe" --keep --gtest_color=no >"$work/test.out" 2>&1 || fail "port_list_test.exe failed"
cat "$work/test.out"

rc=0
"$WINE" "$cli" list-ports >"$work/text.out" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "list-ports ended with $rc"
tr -d '\r' <"$work/text.out" >"$work/text.txt"
[ "$(wc -l <"$work/text.txt")" -eq 21 ] || fail "list-ports: not one line per port"
[ "$(sed -n 20p "$work/text.txt")" = COM20 ] || fail "list-ports: COM20 is not the 20th line"
[ "$(sed -n 21p "$work/text.txt")" = COM23 ] || fail "list-ports: COM23 does not follow COM20 as its name alone"
grep -qx 'COM5  USB Serial Port (COM5)  \[FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000\]' "$work/text.txt" ||
  fail "list-ports does not name the registered port on COM5"
grep -qx 'COM4' "$work/text.txt" || fail "list-ports: COM4 is not its name alone"
grep -qx 'COM15' "$work/text.txt" || fail "list-ports: COM15 is not its name alone"
echo "wine_port_list_test: ok"
cat "$work/text.txt"
