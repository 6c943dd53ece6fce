#!/usr/bin/env bash
# The Win32 backend under Wine against ta-sim:
#   run_win32_port_test.sh --prefix DIR --ta-sim PATH win32_port_test.exe [GTEST-ARGS...]
# Starts four ta-sim programs on the Linux side and makes them COM7 to COM10 of the Wine prefix:
# one answering, one stopped so that it never reads, one that hangs up on the first command, one
# with a late reply of an earlier run waiting in its line. COM15 has no device. Then runs the test
# program once under Wine and checks what the answering simulators received. Exit status: the
# test program's, or 1 when a simulator's log disagrees.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

verup_wine_args 1+ 'TEST.exe [ARGS...]' "$@"
set -- "${VERUP_REST[@]}"
exe=$1
shift

verup_wine_begin "$prefix"

verup_test_begin wine_win32_port_test verup_wineport
verup_at_exit 'for n in 7 8 9 10; do verup_wine_unlink_com "$prefix" "$n" || true; done'

verup_wine_sim_com "$prefix" 7 "$work/com7.log" "$sim" --timeout 600 --reply-delay 5
verup_track "$VERUP_SIM_PID"
verup_wine_sim_com "$prefix" 8 "$work/com8.log" "$sim" --timeout 600
verup_track "$VERUP_SIM_PID"
kill -STOP "$VERUP_SIM_PID"
verup_wine_sim_com "$prefix" 9 "$work/com9.log" "$sim" --timeout 600 --reply-delay 5 --fault unplug-at=start
verup_track "$VERUP_SIM_PID"
verup_wine_sim_com "$prefix" 10 "$work/com10.log" "$sim" --timeout 600 --reply-delay 5 --fault stale-reply
verup_track "$VERUP_SIM_PID"
verup_wine_unlink_com "$prefix" 15

export VERUP_TEST_COM_SIM=COM7 VERUP_TEST_COM_STALLED=COM8 VERUP_TEST_COM_VANISH=COM9 VERUP_TEST_COM_ABSENT=COM15 \
  VERUP_TEST_COM_STALE=COM10
rc=0
"$WINE" "$exe" "$@" || rc=$?

# What the answering simulator heard: every command of the test, byte for byte.
show_logs() {
  local f
  for f in "$work"/com*.log; do
    echo "---- ta-sim $(basename "$f" .log)"
    cat "$f"
  done
}
if [ "$rc" -eq 0 ]; then
  case " $* " in
    *--gtest_filter*) ;;  # a partial run: the whole sequence cannot be expected
    *)
      # The port contract's cases in their order (support/PortContract.cpp): three opens with
      # the start command and the version query each; the start command sent whole; the version
      # query read in parts; the version query and the start command cleared away, then the start
      # command; the start command once the second opens were refused; twice under the run's
      # lock; once after the refused opens.
      H='ATE0Q0V1\Q3<CR>' V='AT\I<CR>'
      want=$(printf '%s\n' "$H" "$V" "$H" "$V" "$H" "$V" "$H" "$V" "$V" "$H" "$H" "$H" "$H" "$H" "$H")
      heard=$(sed -n 's/^t=[0-9]* < //p' "$work/com7.log")
      if [ "$heard" != "$want" ]; then
        printf 'ta-sim on COM7 heard:\n%s\nwanted:\n%s\n' "$heard" "$want" >&2
        rc=1
      fi
      if [ "$(sed -n 's/^t=[0-9]* < //p' "$work/com9.log")" != 'ATE0Q0V1\Q3<CR>' ] ||
         ! grep -q 'hanging up the line' "$work/com9.log"; then
        echo "ta-sim on COM9 did not hear the start command and hang up" >&2
        rc=1
      fi
      # The late reply was there before the open, and the start command was answered once.
      if ! grep -q 'stale reply waiting in the line: <CR><LF>ISDN TERMINAL ADAPTER' "$work/com10.log" ||
         [ "$(sed -n 's/^t=[0-9]* < //p' "$work/com10.log")" != 'ATE0Q0V1\Q3<CR>' ]; then
        echo "ta-sim on COM10 did not have its late reply in the line, or heard more than the start command" >&2
        rc=1
      fi
      ;;
  esac
fi
if [ "$rc" -ne 0 ]; then show_logs; fi
exit "$rc"
