#!/usr/bin/env bash
# The transfer benchmark of the Windows program: ta-verup.exe under Wine, driven through its
# windows, takes a whole update of a PAYLOAD-byte image against ta-sim on a pseudo-terminal
# linked to COM5, at 115,200 bit/s. Reports, per run, the transfer as the simulated adapter saw
# it (start record to last payload byte) and the program's CPU time.
#   tools/bench/wine-bench.sh [--payload BYTES] [--runs N]
# Needs the native build (build/, for ta-sim) and the MinGW build (build-mingw/); builds what
# is missing of them.
set -euo pipefail
cd "$(dirname "$0")/../.."

payload=200000 runs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --payload) payload=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--payload BYTES] [--runs N]" >&2; exit 2 ;;
  esac
done

jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build -j "$jobs" --target ta-sim ta-make-sample >/dev/null
cmake --build build-mingw -j "$jobs" --target ta-verup wine_ta_verup_gui_test >/dev/null

for i in $(seq 1 "$runs"); do
  echo "== run $i of $runs: $payload payload bytes"
  bash tests/win32gui/run_gui_test.sh --prefix build-mingw/wine-prefix-bench --ta-sim build/tools/sim/ta-sim \
    --program build-mingw/src/win32/ta-verup.exe --payload "$payload" --only-update \
    build-mingw/tests/win32gui/wine_ta_verup_gui_test.exe --gtest_color=no |
    grep -E '^(transfer|verdict|ta-verup\.exe):|FAILED'
done
