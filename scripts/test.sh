#!/usr/bin/env bash
# Sets everything up, builds and runs every suite. This is the project's test command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The fault campaign's and the soak's figures (run count, seeds, wall time, outcomes).
cat build/tests/campaign/campaign-summary.txt

echo "== engine suites under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERUP_BUILD_GUI=OFF \
  -DVERUP_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE realtime
cat build-asan/tests/campaign/campaign-summary.txt

echo "== fuzzed parsers: libFuzzer with ASan and UBSan, a short run of each harness =="
bash scripts/fuzz.sh 5

echo "== cross build of the engine for Windows (MinGW-w64) =="
# Keeps the Win32 serial backend and the rest of the engine compiling for Windows.
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVERUP_BUILD_GUI=OFF -DVERUP_BUILD_TESTS=OFF
cmake --build build-mingw -j "$jobs" --target engine

echo "== Debian package: build, lintian, dpkg -i, installed programs, desktop entry, manual pages, dpkg -r =="
# Installs into /usr: as root only (CI); skipped with a message otherwise.
bash scripts/test-package.sh
