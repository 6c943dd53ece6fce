#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz and runs each for SECONDS (default 60): the image header read, each phase's handling
# of a receive buffer, and the settings listing's rules. Seeds come from tests/fuzz/corpus/; what
# the fuzzer adds is kept in build-fuzz/corpus/. Any crash, sanitizer report, leak or time-out
# fails the script, and the input that caused it is left as build-fuzz/crash-*.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_image_header fuzz_phases fuzz_listing

for h in image_header phases listing; do
  work=build-fuzz/corpus/$h
  mkdir -p "$work"
  echo "== fuzz_$h: ${seconds} s =="
  build-fuzz/tests/fuzz/fuzz_$h -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$h-" "$work" "tests/fuzz/corpus/$h" 2>&1 |
    grep -E "^(INFO: Seed|#[0-9]+ *DONE|Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|ERROR|artifact_prefix|Test unit written|.*runtime error)" || true
  # The fuzzer's own status decides (grep above only shortens the output).
  test "${PIPESTATUS[0]}" -eq 0
done
echo "fuzz: every harness ran ${seconds} s without a crash, sanitizer report, leak or time-out"
