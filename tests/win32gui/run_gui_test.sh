#!/usr/bin/env bash
# The Windows program under Wine and Xvfb, driven from outside, against ta-sim:
#   run_gui_test.sh --prefix DIR --ta-sim PATH --program ta-verup.exe [--shots DIR]
#                   [--payload BYTES] [--keep-prefix] [--only-update] [--register-port EXE]
#                   DRIVER.exe [GTEST-ARGS...]
# Makes a fresh Wine prefix DIR (font replacements, a virtual desktop of 1024 x 768 so that the
# windows have their frames), starts an Xvfb display of its own, makes a sample image with
# ta-make-sample (next to ta-sim), and starts the simulators: COM5 takes a whole update of that
# image, COM6 is the adapter of a run the user refuses, COM7 the adapter of an update the user
# cancels during the transfer, COM8 the adapter of an update during which a second copy starts
# (and which is then cancelled), COM9 and COM10 the adapters of updates that resume an unfinished
# earlier one (its question answered はい and いいえ), COM11 the adapter of such a run whose line
# goes (its simulator ended at the driver's request) while that question is open, COM12 the
# adapter of a whole update that answers ERROR to one settings line of the replay, COM13 an
# adapter whose firmware is gone (0.00) and COM14 one that already runs the image's version (the
# driver has COM5 relinked to them, and back, for the runs that find an unfinished update of
# COM5); COM19 has no device. COM23 takes a whole update of a smaller
# image: it is declared to Wine as a USB serial adapter's port would be to Windows (HKLM\Software\
# Wine\Ports, read by Wine's mount manager when its server starts, which then lists the port in
# HARDWARE\DEVICEMAP\SERIALCOMM and among the DOS device names; a bare link in dosdevices opens
# but is listed nowhere), so that the port box offers it after COM20. Then runs the driver under
# Wine and checks what the simulators received: the whole update complete and correct on COM5 and
# COM23, no settings read on COM6, a transfer begun and not completed on COM7, on COM9 and COM10
# one start command, the whole payload and the settings the answer chose, on COM12 ERROR to that
# line alone, on COM13 and COM14 nothing changed. Pictures of the
# windows go to --shots as PNG.
# --only-update runs the whole update alone (the benchmark, tools/bench/wine-bench.sh).
# --register-port EXE (tests/wine's port_list_test.exe) registers a port device named "USB Serial
# Port (COM5)" for COM5, as a USB serial driver's installation does, for the port box's tooltip.
# Exit status: the driver's, or 1 when a simulator disagrees.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"

prefix= sim= program= shots= payload=100000 keep= only_update= register_port= unplug_sim= refuse_line_sim=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --ta-sim) sim=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --payload) payload=$2; shift 2 ;;
    --keep-prefix) keep=1; shift ;;
    --only-update) only_update=1; shift ;;
    --register-port) register_port=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$sim" ] || [ -z "$program" ] || [ $# -lt 1 ]; then
  echo "usage: $0 --prefix DIR --ta-sim PATH --program ta-verup.exe [--shots DIR] DRIVER.exe [ARGS...]" >&2
  exit 2
fi
driver=$1
shift
make_sample=$(dirname "$sim")/ta-make-sample
[ -x "$make_sample" ] || { echo "no ta-make-sample next to $sim" >&2; exit 2; }

verup_test_begin wine_ta_verup_gui_test verup_wingui
verup_at_exit 'verup_wine_stop "$prefix"'

# A display of our own, its frame buffer in a file for the pictures.
mkdir -p "$work/fb"
verup_xvfb_start 1024x768x24 -fbdir "$work/fb"

# The prefix, anew, with a virtual desktop: every window of the prefix's programs lives in one
# desktop window that Wine draws itself, frames and captions included.
if [ -n "$keep" ]; then verup_wine_prefix "$prefix"; else verup_wine_prefix "$prefix" --fresh; fi
verup_wine_server "$prefix" 2
"$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# The desktop is made by the first program of a Wine server's life: start afresh.
verup_wine_stop "$prefix"
verup_wine_server "$prefix" 2

image=$("$make_sample" "$work/image" --size "$payload")
verup_wine_sim_com "$prefix" 5 "$work/com5.log" "$sim" --expect-payload "$image" \
  --settings "$work/image/settings.txt" --timeout 900
verup_track "$VERUP_SIM_PID"
update_sim=$VERUP_SIM_PID
verup_wine_sim_com "$prefix" 6 "$work/com6.log" "$sim" --timeout 900
verup_track "$VERUP_SIM_PID"
verup_wine_sim_com "$prefix" 7 "$work/com7.log" "$sim" --timeout 900
verup_track "$VERUP_SIM_PID"
verup_wine_sim_com "$prefix" 8 "$work/com8.log" "$sim" --timeout 900
verup_track "$VERUP_SIM_PID"
verup_wine_unlink_com "$prefix" 19
high_sim=
resume_sims=()
if [ -z "$only_update" ]; then
  # Two adapters for the runs that resume an unfinished earlier update (はい on COM9, いいえ on
  # COM10), with an image whose transfer lasts a few seconds.
  image_resume=$("$make_sample" "$work/image-resume" --size 40000)
  for n in 9 10; do
    verup_wine_sim_com "$prefix" "$n" "$work/com$n.log" "$sim" --expect-payload "$image_resume" \
      --settings "$work/image-resume/settings.txt" --timeout 900
    verup_track "$VERUP_SIM_PID"
    resume_sims+=("$n:$VERUP_SIM_PID")
  done
  export VERUP_GUI_COM_RESUME_YES=COM9 VERUP_GUI_COM_RESUME_NO=COM10
  # COM11: the adapter of a run whose unfinished-run question is left open while its line goes
  # (the driver asks for it: the simulator is ended, see watch_unplug below).
  verup_wine_sim_com "$prefix" 11 "$work/com11.log" "$sim" --settings "$work/image-resume/settings.txt" --timeout 900
  verup_track "$VERUP_SIM_PID"
  unplug_sim=$VERUP_SIM_PID
  export VERUP_GUI_COM_UNPLUG=COM11
  # COM13: an adapter whose firmware is gone (its loader answers version 0.00); COM14: one that
  # already runs the image's version. The runs that find an unfinished earlier update meet them
  # on that update's port (see link_ports below).
  verup_wine_sim_com "$prefix" 13 "$work/com13.log" "$sim" --version 0.00 --timeout 900
  verup_track "$VERUP_SIM_PID"
  verup_wine_sim_com "$prefix" 14 "$work/com14.log" "$sim" --version "$(head -c 4 "$image")" --timeout 900
  verup_track "$VERUP_SIM_PID"
  export VERUP_GUI_COM_ERASED=COM13 VERUP_GUI_COM_CURRENT=COM14
  # COM12: the adapter of a whole update that refuses one settings line during the replay.
  image_refuse=$("$make_sample" "$work/image-refuse" --size 8000)
  refused_line=ATS7=45
  grep -qx "$refused_line" "$work/image-refuse/settings.txt" ||
    { echo "the sample settings hold no line $refused_line" >&2; exit 2; }
  verup_wine_sim_com "$prefix" 12 "$work/com12.log" "$sim" --expect-payload "$image_refuse" \
    --settings "$work/image-refuse/settings.txt" --fault "replay-error-text=$refused_line" --timeout 900
  verup_track "$VERUP_SIM_PID"
  refuse_line_sim=$VERUP_SIM_PID
  export VERUP_GUI_COM_REPLAY_REFUSED=COM12 VERUP_GUI_REFUSED_LINE=$refused_line
  VERUP_GUI_REPLAY_REFUSED_IMAGE=$(verup_wine_winpath "$image_refuse")
  export VERUP_GUI_REPLAY_REFUSED_IMAGE
  VERUP_GUI_RESUME_IMAGE=$(verup_wine_winpath "$image_resume")
  export VERUP_GUI_RESUME_IMAGE
  image_high=$("$make_sample" "$work/image-high" --size 8000)
  verup_wine_sim_com "$prefix" 23 "$work/com23.log" "$sim" --expect-payload "$image_high" \
    --settings "$work/image-high/settings.txt" --timeout 900
  verup_track "$VERUP_SIM_PID"
  high_sim=$VERUP_SIM_PID
  "$WINE" reg add 'HKLM\Software\Wine\Ports' /v COM23 /d "$VERUP_SIM_PTY" /f >/dev/null 2>&1
  # The mount manager reads the ports when the server starts.
  verup_wine_stop "$prefix"
  verup_wine_server "$prefix" 2
  export VERUP_GUI_COM_HIGH=COM23
  VERUP_GUI_HIGH_IMAGE=$(verup_wine_winpath "$image_high")
  export VERUP_GUI_HIGH_IMAGE
fi

mkdir -p "$work/shots"
export VERUP_GUI_EXE VERUP_GUI_IMAGE VERUP_GUI_SHOTS
VERUP_GUI_EXE=$(verup_wine_winpath "$program")
VERUP_GUI_IMAGE=$(verup_wine_winpath "$image")
VERUP_GUI_SHOTS=$(verup_wine_winpath "$work/shots")
export VERUP_GUI_COM_UPDATE=COM5 VERUP_GUI_COM_REFUSE=COM6 VERUP_GUI_COM_CANCEL=COM7 VERUP_GUI_COM_BUSY=COM8
export VERUP_GUI_COM_ABSENT=COM19
export VERUP_GUI_ADAPTER_VERSION=2.10
if [ -n "$register_port" ]; then
  "$WINE" "$register_port" --keep --gtest_filter=Win32PortList.InstalledPortIsNamedByItsPortName --gtest_color=no \
    >"$work/register-port.log" 2>&1 || { cat "$work/register-port.log" >&2; echo "cannot register a port device" >&2; exit 1; }
  export VERUP_GUI_PORT_NAME="USB Serial Port (COM5)"
fi

# Pictures: the driver writes NAME.req (left top width height of a window on the screen) and
# waits for NAME.done; the window is cut out of the frame buffer into NAME.png meanwhile.
take_pictures() {
  local r n left top width height
  while :; do
    for r in "$work"/shots/*.req; do
      [ -e "$r" ] || continue
      n=$(basename "$r" .req)
      read -r left top width height < <(tr -d '\r' <"$r") || true
      case "$left$top$width$height" in
        '' | *[!0-9-]*) rm -f "$r"; touch "$work/shots/$n.done"; continue ;;
      esac
      # Within the screen.
      if [ "$left" -lt 0 ]; then width=$((width + left)); left=0; fi
      if [ "$top" -lt 0 ]; then height=$((height + top)); top=0; fi
      if [ $((left + width)) -gt 1024 ]; then width=$((1024 - left)); fi
      if [ $((top + height)) -gt 768 ]; then height=$((768 - top)); fi
      xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null |
        pnmcut -left "$left" -top "$top" -width "$width" -height "$height" 2>/dev/null |
        pnmtopng >"$work/shots/$n.png" 2>/dev/null || true
      rm -f "$r"
      touch "$work/shots/$n.done"
    done
    sleep 0.05
  done
}
( set +e; take_pictures ) &
verup_track "$!"
# The line of COM11 goes when the driver writes unplug.kill: its simulator is ended, and
# unplug.killed says so.
watch_unplug() {
  while :; do
    if [ -e "$work/shots/unplug.kill" ]; then
      [ -z "$unplug_sim" ] || { kill "$unplug_sim" 2>/dev/null; wait "$unplug_sim" 2>/dev/null; }
      rm -f "$work/shots/unplug.kill"
      touch "$work/shots/unplug.killed"
    fi
    sleep 0.05
  done
}
( set +e; watch_unplug ) &
verup_track "$!"
# A port name given another port's adapter, as when the cable goes to another adapter: the driver
# writes link.ask ("COM5 COM13": COM5 now leads to the adapter of COM13; "COM5 COM5": back to its
# own) and waits for link.answer. Each name keeps the device it was linked to at first.
declare -A first_link=()
for l in "$WINEPREFIX"/dosdevices/com*; do
  [ -L "$l" ] || continue
  n=${l##*/com}
  first_link[$n]=$(readlink "$l")
done
link_ports() {
  local name to
  while :; do
    if [ -e "$work/shots/link.ask" ]; then
      read -r name to < <(tr -d '\r' <"$work/shots/link.ask") || true
      name=${name#COM} to=${to#COM}
      rm -f "$work/shots/link.ask"
      if [ -n "${first_link[$name]:-}" ] && [ -n "${first_link[$to]:-}" ] &&
        verup_wine_link_com "$prefix" "$name" "${first_link[$to]}" &&
        [ "$(readlink "$WINEPREFIX/dosdevices/com$name")" = "${first_link[$to]}" ]; then
        echo "COM$name COM$to" >"$work/shots/link.answer.tmp"
      else
        echo "refused: COM$name COM$to" >"$work/shots/link.answer.tmp"
      fi
      echo "link COM$name COM$to: $(readlink "$WINEPREFIX/dosdevices/com$name")" >>"$work/links.log"
      mv -f "$work/shots/link.answer.tmp" "$work/shots/link.answer"
    fi
    sleep 0.05
  done
}
( set +e; link_ports ) &
verup_track "$!"

if [ -n "$only_update" ]; then
  set -- "$@" --gtest_filter=Win32Gui.WholeUpdate
  # Time for the transfer at 4,000 B/s at least, the restart and the rest.
  export VERUP_GUI_TIMEOUT_S=$((payload / 4000 + 180))
fi

rc=0
"$WINE" "$driver" "$@" || rc=$?

if [ -n "$shots" ]; then
  mkdir -p "$shots"
  cp "$work"/shots/*.png "$shots"/ 2>/dev/null || true
fi

case "$only_update: $* " in
  :*--gtest_filter*) ;;  # a partial run: the simulators' verdicts are not asked for
  *)
    # ta-sim ends about a second after the update has ended; its exit status is its verdict.
    sim_rc=0
    for _ in $(seq 1 100); do
      kill -0 "$update_sim" 2>/dev/null || break
      sleep 0.1
    done
    kill "$update_sim" 2>/dev/null || true
    wait "$update_sim" || sim_rc=$?
    if [ "$sim_rc" -ne 0 ] || ! grep -q '^verdict: update complete' "$work/com5.log"; then
      echo "ta-sim on COM5: the update was not complete and correct" >&2
      rc=1
    else
      grep -E '^(received|verdict):' "$work/com5.log"
      # The transfer as the adapter saw it: from the start record to the last payload byte.
      transfer=$(awk '/start record:/ { sub("t=", "", $1); s = $1 + 0 }
           /payload: [0-9]+ bytes/ { sub("t=", "", $1); n = $3 + 0; e = $1 + 0 }
           END { if (s > 0 && e > s) printf "transfer: %d bytes in %.2f s, %.0f B/s\n", n, (e - s) / 1000, n * 1000 / (e - s) }' \
        "$work/com5.log")
      echo "$transfer"
      # Near the poll's bound of 5,000 B/s, and above the 3,200 B/s that the system's default
      # tick of 15.6 ms would allow on Windows (without winmm.dll's timeBeginPeriod).
      rate=$(echo "$transfer" | sed -n 's/.*, \([0-9]*\) B\/s$/\1/p')
      if [ -z "$only_update" ] && { [ -z "$rate" ] || [ "$rate" -lt 3300 ]; }; then
        echo "the transfer ran below 3,300 B/s: ${transfer:-no transfer in the log of ta-sim}" >&2
        rc=1
      fi
    fi
    # The refused runs: identified and asked, nothing changed on the adapter after "いいえ" (its
    # listing may have been read before the question about an unfinished update, never the
    # loader entered nor a setting sent).
    for n in 6 13 14; do
      if [ -z "$only_update" ] && { ! grep -q 'AT\\I<CR>' "$work/com$n.log" || grep -qE 'AT&Vlup|AT%MLR|AT&W' "$work/com$n.log"; }; then
        echo "ta-sim on COM$n: expected the version query, no loader and no setting sent" >&2
        rc=1
      fi
    done
    # The cancelled run: stopped by the user during the transfer, after the start record.
    if [ -z "$only_update" ] && { ! grep -q 'start record:' "$work/com7.log" || grep -q 'LOADCOMP' "$work/com7.log"; }; then
      echo "ta-sim on COM7: expected a transfer that was begun and not completed" >&2
      rc=1
    fi
    ;;
esac
# The update on the port above COM20, chosen in the port box: asked for in a whole run, and in a
# partial one that used the port.
partial=
case " $* " in *--gtest_filter*) partial=1 ;; esac
if [ -n "$high_sim" ] && { [ -z "$partial" ] || grep -q 'AT\\I<CR>' "$work/com23.log"; }; then
  high_rc=0
  for _ in $(seq 1 100); do
    kill -0 "$high_sim" 2>/dev/null || break
    sleep 0.1
  done
  kill "$high_sim" 2>/dev/null || true
  wait "$high_sim" || high_rc=$?
  if [ "$high_rc" -ne 0 ] || ! grep -q '^verdict: update complete' "$work/com23.log"; then
    echo "ta-sim on COM23: the update was not complete and correct" >&2
    rc=1
  else
    grep -E '^verdict:' "$work/com23.log" | sed 's/^/COM23 /'
  fi
fi
# The resumed runs, asked for in a whole run and in a partial one that used their ports: each
# adapter got the start command once (a second run started on the open port would send it into
# the payload), the whole payload and LOADCOMP, then the settings the answer chose: after いいえ
# its own (ta-sim's verdict: complete and correct), after はい the settings saved by the earlier
# run (its first line as the replay edits it), and the same payload as the other.
resume_crc=()
for entry in "${resume_sims[@]}"; do
  n=${entry%%:*} pid=${entry#*:} log=$work/com$n.log
  [ -z "$partial" ] || grep -q 'AT\\I<CR>' "$log" || continue
  sim_rc=0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || sim_rc=$?
  starts=$(grep -c 'ATE0Q0V1\\Q3' "$log" || true)
  if [ "$starts" -ne 1 ] || ! grep -q '> <CR><LF>LOADCOMP' "$log" || grep -q 'LOADERR' "$log" ||
    ! grep -q '^received: .*payload 40000 bytes' "$log"; then
    echo "ta-sim on COM$n: expected the start command once ($starts seen), the whole payload and LOADCOMP" >&2
    rc=1
  fi
  resume_crc+=("$(sed -n 's/^received: .*payload 40000 bytes (crc32 \([0-9A-F]*\)).*/\1/p' "$log")")
  if [ "$n" = 10 ]; then
    if [ "$sim_rc" -ne 0 ] || ! grep -q '^verdict: update complete' "$log"; then
      echo "ta-sim on COM$n: the update was not complete and correct" >&2
      rc=1
    else
      grep -E '^verdict:' "$log" | sed "s/^/COM$n /"
    fi
  elif ! grep -q '^  replay 1: ATE0M1Q0V1X4<CR> -> OK$' "$log" || ! grep -q '^  replay 2: <LF>ATS0=2<CR> -> OK$' "$log" ||
    grep -q '^  replay .*AT%B1' "$log"; then
    echo "ta-sim on COM$n: expected the saved settings replayed (ATE0M1Q0V1X4, ATS0=2) and not the adapter's own" >&2
    rc=1
  else
    echo "COM$n saved settings replayed: $(grep -c '^  replay ' "$log") lines"
  fi
done
# The refused line: the adapter on COM12 took the whole payload, answered ERROR to that one line
# of the replay (the box names it: the driver's Win32Gui.ALineRefusedDuringTheReplayIsNamedInTheBox),
# and kept no other line unanswered.
if [ -n "$refuse_line_sim" ] && { [ -z "$partial" ] || grep -q 'AT\\I<CR>' "$work/com12.log"; }; then
  for _ in $(seq 1 100); do
    kill -0 "$refuse_line_sim" 2>/dev/null || break
    sleep 0.1
  done
  kill "$refuse_line_sim" 2>/dev/null || true
  wait "$refuse_line_sim" || true
  refused=$(grep -E '^  replay [0-9]+: .* -> ERROR' "$work/com12.log" || true)
  if ! grep -q '> <CR><LF>LOADCOMP' "$work/com12.log" || [ "$(printf '%s\n' "$refused" | grep -c .)" -ne 1 ] ||
    ! grep -qE "^  replay [0-9]+: (<LF>)?$refused_line<CR> -> ERROR" <<<"$refused"; then
    echo "ta-sim on COM12: expected the whole payload and ERROR to the one line $refused_line (${refused:-none})" >&2
    rc=1
  else
    echo "COM12 refused during the replay: ${refused#  }"
  fi
fi
if [ "${#resume_crc[@]}" -eq 2 ] && { [ -z "${resume_crc[0]}" ] || [ "${resume_crc[0]}" != "${resume_crc[1]}" ]; }; then
  echo "ta-sim on COM9 and COM10: the payloads differ (${resume_crc[0]:-none} / ${resume_crc[1]:-none})" >&2
  rc=1
fi
if [ "$rc" -ne 0 ]; then
  cat "$work/links.log" 2>/dev/null
  for k in "${!first_link[@]}"; do echo "first link COM$k: ${first_link[$k]}"; done
  for f in "$work"/com*.log; do
    echo "---- ta-sim $(basename "$f" .log)"
    tail -n 40 "$f"
  done
fi
exit "$rc"
