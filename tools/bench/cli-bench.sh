#!/usr/bin/env bash
# The command line's benchmark: a whole `ta-verup-cli update` of an image against ta-sim on a
# pseudo-terminal at 115,200 bit/s, the same set-up as the window's benchmark (ta-verup-bench).
# Prints the wall and CPU time of the whole process, the transfer rate from the run's own log
# (against the poll bound of 5,000 B/s) and the simulator's verdict.
#   tools/bench/cli-bench.sh [BUILD_DIR] [PAYLOAD_BYTES]
set -euo pipefail
build=${1:-build}
payload=${2:-200000}
cli=$build/src/cli/ta-verup-cli
sim=$build/tools/sim/ta-sim
sample=$build/tools/sim/ta-make-sample
for p in "$cli" "$sim" "$sample"; do
  [ -x "$p" ] || { echo "cli-bench: $p is missing (cmake --build $build --target ta-verup-cli ta-sim ta-make-sample)" >&2; exit 2; }
done

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

image=$("$sample" "$work" --size "$payload")
"$sim" --expect-payload "$image" --log "$work/ta-sim.log" --restart-delay 3000 --erase-ms 600 --timeout 900 \
  >"$work/ta-sim.out" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/ta-sim.out" ] && break; sleep 0.1; done
device=$(head -1 "$work/ta-sim.out")

TIMEFORMAT='whole process: %R s wall, %U s user, %S s system'
status=0
time XDG_DATA_HOME="$work/data" "$cli" update "$image" --port "$device" --yes --quiet || status=$?
wait "$sim_pid" && verdict="complete and correct" || verdict="NOT complete"
sim_pid=""
echo "exit status: $status; adapter simulator verdict: $verdict"
grep -ho 'payload complete: .*' "$work"/data/ta-verup/logs/*.log | sed 's/^/transfer: /'
rate=$(grep -ho 'bytes in [0-9.]* s ([0-9]* B/s)' "$work"/data/ta-verup/logs/*.log | sed 's/.*(\([0-9]*\) B\/s)/\1/')
[ -n "$rate" ] && awk -v r="$rate" 'BEGIN { printf "share of the 5,000 B/s poll bound: %.1f %%\n", r / 50 }'
[ "$status" -eq 0 ] && [ "$verdict" = "complete and correct" ]
