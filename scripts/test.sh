#!/usr/bin/env bash
# Sets everything up, builds and runs every suite. This is the project's test command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test =="
# Warnings in the project's own code are errors in every build of the test command.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERUP_WERROR=ON
cmake --build build -j "$jobs"
# The long soak of the program's window against ta-sim (label "soak", about 12 minutes) is left
# out here; it runs with: ctest --test-dir build -L soak --output-on-failure
ctest --test-dir build --output-on-failure -j "$jobs" -LE soak
# The fault campaign's and the soak's figures (run count, seeds, wall time, outcomes).
cat build/tests/campaign/campaign-summary.txt

echo "== engine suites under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERUP_BUILD_GUI=OFF \
  -DVERUP_SANITIZE=address,undefined -DVERUP_WERROR=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE realtime
cat build-asan/tests/campaign/campaign-summary.txt

echo "== fuzzed parsers: libFuzzer with ASan and UBSan, a short run of each harness =="
bash scripts/fuzz.sh 5

echo "== Windows build (MinGW-w64) and its suites under Wine =="
# The engine suites and ta-verup-cli.exe cross-built for Windows, the Win32 serial backend against
# ta-sim (from the native build above) on a COM port of Wine, and the Windows program ta-verup.exe
# driven through its windows under Wine and Xvfb, a whole update included. Fresh Wine prefixes in
# build-mingw/.
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVERUP_BUILD_GUI=OFF -DVERUP_BUILD_TESTS=ON -DVERUP_WERROR=ON -DVERUP_TA_SIM="$PWD/build/tools/sim/ta-sim"
cmake --build build-mingw -j "$jobs"
ctest --test-dir build-mingw --output-on-failure -j "$jobs"

echo "== Windows package: zip and installer (NSIS), installed, started and uninstalled under Wine =="
VERUP_WIN_BUILD=build-mingw bash scripts/test-package-windows.sh

echo "== Debian package: build, lintian, dpkg -i, installed programs, desktop entry, manual pages, dpkg -r =="
# Installs into /usr: as root only (CI); skipped with a message otherwise.
bash scripts/test-package.sh
