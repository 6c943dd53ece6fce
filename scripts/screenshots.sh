#!/usr/bin/env bash
# Pictures of the programs' windows for the documentation, made from the programs themselves:
#
#   bash scripts/screenshots.sh [--linux-only | --windows-only]
#   bash scripts/screenshots.sh --list      # the pictures it writes, one path a line
#
# - docs/images/*.png: the Linux program's windows (Qt, offscreen platform), as the GUI suite
#   builds and grabs them (gui_windows_test, MainFixture.Screenshots; the held port's message from
#   gui_flow_test).
# - docs/images/win32/*.png: the Windows program ta-verup.exe under Wine and Xvfb, driven through
#   a whole update, a refused start, start errors, a held port, the questions about an unfinished
#   update, a refused settings line and a cancelled transfer against ta-sim by the
#   Windows GUI test (wine_ta_verup_gui_test), which cuts each window out of the display. Wine
#   runs in the ja_JP.UTF-8 locale (scripts/setup.sh generates it), as on a Japanese Windows: the
#   message boxes' own buttons read はい, いいえ and キャンセル, the system's reasons are Japanese,
#   and the data folder is C:\Users\taro\AppData\Local (no test folder in the pictures).
#
# Each picture is reduced to a palette of at most 256 colours (netpbm) and, where optipng is
# installed, recompressed, so that every file stays small. Sets up and builds what it needs
# (build/ and build-mingw/, the same trees as scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# The pictures, by name: the documentation (tests/docs/check_guide_pictures.sh) may show these.
linux_shots=(main version previous_run previous_restore previous_other_adapter port-held)
windows_shots=(confirm main version status_erase status_transfer status_question status_restart
               status_restore complete cancelled error_no_file error_file_not_found error_port error_port_busy replay_refused
               previous_run previous_restore previous_other_adapter)

linux=1 windows=1
case "${1:-}" in
  --linux-only) windows= ;;
  --windows-only) linux= ;;
  --list)
    for n in "${linux_shots[@]}"; do echo "docs/images/$n.png"; done
    for n in "${windows_shots[@]}"; do echo "docs/images/win32/$n.png"; done
    exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--linux-only | --windows-only | --list]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Palette (the windows are flat colours and antialiased text: 256 colours keep them as they are),
# then the best compression netpbm offers, then optipng when it is there.
shrink() {  # shrink IN.png OUT.png
  pngtopnm "$1" | pnmquant 256 2>/dev/null | pnmtopng -compression 9 >"$2"
  if command -v optipng >/dev/null 2>&1; then optipng -quiet -o5 "$2"; fi
}

# The native build: ta-sim for the Windows run, the Qt suite for the Linux pictures.
cmake --preset native >/dev/null
targets=(ta-sim ta-make-sample)
[ -z "$linux" ] || targets+=(gui_windows_test gui_flow_test)
cmake --build --preset native -j "$jobs" --target "${targets[@]}"

if [ -n "$linux" ]; then
  echo "== the Linux program's windows =="
  mkdir -p "$work/qt" "$work/data" docs/images
  QT_QPA_PLATFORM=offscreen VERUP_SHOTS_DIR="$work/qt" XDG_DATA_HOME="$work/data" \
    build/tests/gui/gui_windows_test --gtest_filter=MainFixture.Screenshots --gtest_color=no >"$work/qt.log" 2>&1 \
    || { cat "$work/qt.log"; echo "screenshots: the Qt windows could not be grabbed" >&2; exit 1; }
  # The port message with the program that holds the port named (a real pseudo-terminal).
  QT_QPA_PLATFORM=offscreen VERUP_SHOTS_DIR="$work/qt" XDG_DATA_HOME="$work/data" \
    build/tests/gui/gui_flow_test --gtest_filter=Windows.PortHeldByAnotherProgramIsNamedInTheMessage \
    --gtest_color=no >>"$work/qt.log" 2>&1 \
    || { cat "$work/qt.log"; echo "screenshots: the held port's message could not be grabbed" >&2; exit 1; }
  for n in "${linux_shots[@]}"; do
    [ -s "$work/qt/$n.png" ] || { echo "screenshots: no picture $n of the Linux program" >&2; exit 1; }
    shrink "$work/qt/$n.png" "docs/images/$n.png"
  done
fi

if [ -n "$windows" ]; then
  echo "== the Windows program's windows, under Wine =="
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw -j "$jobs" --target ta-verup wine_ta_verup_gui_test
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' ||
    { echo "screenshots: the locale ja_JP.UTF-8 is missing (scripts/setup.sh generates it)" >&2; exit 1; }
  # The GUI test itself, with its pictures: a fresh prefix and display of its own, in Japanese.
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 VERUP_GUI_DATA_ROOT='C:\Users\taro\AppData\Local' \
  bash tests/win32gui/run_gui_test.sh --prefix "$PWD/build-mingw/wine-prefix-shots" \
    --ta-sim "$PWD/build/tools/sim/ta-sim" --program "$PWD/build-mingw/src/win32/ta-verup.exe" \
    --shots "$work/win32" "$PWD/build-mingw/tests/win32gui/wine_ta_verup_gui_test.exe" --gtest_color=no \
    >"$work/win32.log" 2>&1 \
    || { tail -40 "$work/win32.log"; echo "screenshots: the Windows GUI run failed" >&2; exit 1; }
  mkdir -p docs/images/win32
  for n in "${windows_shots[@]}"; do
    [ -s "$work/win32/$n.png" ] || { echo "screenshots: no picture $n of the Windows program" >&2; exit 1; }
    shrink "$work/win32/$n.png" "docs/images/win32/$n.png"
  done
fi

echo "== written =="
find docs/images -name '*.png' -newer "$work" -printf '%p %s bytes\n' | sort
