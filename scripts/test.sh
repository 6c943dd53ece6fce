#!/usr/bin/env bash
# Sets everything up, builds and runs every suite. This is the project's test command.
#
#   bash scripts/test.sh                          # everything, as CI runs it
#   bash scripts/test.sh --stage native --stage windows   # some stages only (local work)
#
# Stages, in this order: native (build and every suite but the soak), asan (engine suites under
# AddressSanitizer and UndefinedBehaviorSanitizer), fuzz (the fuzzed parsers, a short run each),
# windows (MinGW build and its suites under Wine; needs the native build's ta-sim), packages (the
# Windows package under Wine, the Debian package as root). At the end a table gives each stage's
# time and the total, also when a stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(native asan fuzz windows packages)
stages=()
while [ $# -gt 0 ]; do
  case "$1" in
    --stage)
      [ $# -ge 2 ] || { echo "test.sh: --stage needs one of: ${all_stages[*]}" >&2; exit 2; }
      case " ${all_stages[*]} " in
        *" $2 "*) stages+=("$2") ;;
        *) echo "test.sh: unknown stage '$2' (one of: ${all_stages[*]})" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --stage=*)
      set -- --stage "${1#--stage=}" "${@:2}" ;;
    -h|--help)
      sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
      exit 0 ;;
    *) echo "test.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")

jobs=$(nproc 2>/dev/null || echo 2)

stage_native() {
  echo "== build and test =="
  # Warnings in the project's own code are errors in every build of the test command.
  cmake --preset native
  cmake --build --preset native -j "$jobs"
  # The long soak of the program's window against ta-sim (label "soak", about 12 minutes) is left
  # out here; it runs with: ctest --preset soak
  ctest --preset native -j "$jobs"
  # The fault campaign's and the soak's figures (run count, seeds, wall time, outcomes).
  cat build/tests/campaign/campaign-summary.txt
}

stage_asan() {
  echo "== engine suites under AddressSanitizer and UndefinedBehaviorSanitizer =="
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
  cat build-asan/tests/campaign/campaign-summary.txt
}

stage_fuzz() {
  echo "== fuzzed parsers: libFuzzer with ASan and UBSan, a short run of each harness =="
  bash scripts/fuzz.sh 5
}

stage_windows() {
  echo "== Windows build (MinGW-w64) and its suites under Wine =="
  # The engine suites and ta-verup-cli.exe cross-built for Windows, the Win32 serial backend
  # against ta-sim (from the native build) on a COM port of Wine, and the Windows program
  # ta-verup.exe driven through its windows under Wine and Xvfb, a whole update included. Fresh
  # Wine prefixes in build-mingw/.
  if [ ! -x build/tools/sim/ta-sim ]; then
    echo "== the Windows suites need ta-sim: building it natively first =="
    cmake --preset native
    cmake --build --preset native -j "$jobs" --target ta-sim
  fi
  cmake --preset mingw
  cmake --build --preset mingw -j "$jobs"
  ctest --preset mingw -j "$jobs"
}

stage_packages() {
  echo "== Windows package: zip and installer (NSIS), installed, started and uninstalled under Wine =="
  # Built as README.md tells a user: the package script as it stands, in its own clean build
  # folder (a Release build, not the test build), so that what a user runs is what is checked.
  rm -rf build-win
  bash scripts/test-package-windows.sh

  echo "== Debian package: build, lintian, dpkg -i, installed programs, desktop entry, manual pages, dpkg -r =="
  # Installs into /usr: as root only (CI); skipped with a message otherwise. Its own clean build
  # folder too.
  rm -rf build-deb
  bash scripts/test-package.sh
}

# One line per stage with its time, and the total; printed at the end whatever happened.
timings=()
current=""
started_all=$SECONDS
started=$SECONDS
summary() {
  local status=$?
  if [ -n "$current" ]; then timings+=("$(printf '%-10s %6d s  FAILED' "$current" $((SECONDS - started)))"); fi
  echo
  echo "== stage times =="
  local line
  for line in "${timings[@]}"; do echo "$line"; done
  printf '%-10s %6d s%s\n' "total" $((SECONDS - started_all)) "$([ "$status" -eq 0 ] || echo '  (failed)')"
  if command -v ccache >/dev/null 2>&1; then
    echo "ccache: $(ccache -s 2>/dev/null | grep -E '^\s*(Hits|Misses):' | tr -s ' ' | paste -sd ';' - || true)"
  fi
}
trap summary EXIT

setup_started=$SECONDS
current=setup
bash scripts/setup.sh
timings+=("$(printf '%-10s %6d s' setup $((SECONDS - setup_started)))")

for stage in "${stages[@]}"; do
  current=$stage
  started=$SECONDS
  "stage_$stage"
  timings+=("$(printf '%-10s %6d s' "$stage" $((SECONDS - started)))")
done
current=""
