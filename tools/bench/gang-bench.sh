#!/usr/bin/env bash
# How the update of several adapters at once scales: `ta-verup-cli update IMAGE --port ... --yes`
# against N simulated adapters (ta-sim on pseudo-terminals, 115,200 bit/s), N = 1 2 4 8 16 32 64 by
# default, each receiving a 200,000-byte payload. For each N it records every port's transfer
# rate (from the port's own run log), the simulators' verdicts, the whole update's wall time,
# the program's CPU time and its peak resident memory (GNU time). Prints the table, writes it as
# gang-bench.tsv and, with gnuplot, gang-bench.png (rate per port and CPU against N; drawn by
# gang-plot.sh, which draws it again from a kept table) into OUT.
#   tools/bench/gang-bench.sh [--out DIR] [--payload BYTES] [BUILD_DIR] [N ...]
# Not part of the test command: it takes about 80 s per N (the transfer and the restart waits are
# real time).
set -euo pipefail
out=.
payload=200000
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --payload) payload=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:-build}
[ $# -gt 0 ] && shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 16 32 64)
cli=$build/src/cli/ta-verup-cli
sim=$build/tools/sim/ta-sim
sample=$build/tools/sim/ta-make-sample
for p in "$cli" "$sim" "$sample" /usr/bin/time; do
  [ -x "$p" ] || { echo "gang-bench: $p is missing (cmake --build $build --target ta-verup-cli ta-sim ta-make-sample; GNU time)" >&2; exit 2; }
done
mkdir -p "$out"

work=$(mktemp -d)
sim_pids=()
cleanup() {
  local p
  for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

image=$("$sample" "$work" --size "$payload")
bound=5000  # the poll's bound: 50 bytes every 10 ms
tsv="$out/gang-bench.tsv"
printf '# N\texit\tcomplete\tmin_rate\tmean_rate\tmax_rate\tmin_share_pct\twall_s\tcpu_s\tcpu_pct_of_one_core\tpeak_rss_kib\n' >"$tsv"
printf '%3s  %4s  %8s  %14s  %9s  %6s  %6s  %13s  %9s\n' N exit complete "rate min/mean" "min share" wall cpu "CPU (1 core)" "peak RSS"
for n in "${counts[@]}"; do
  run="$work/n$n"
  mkdir -p "$run"
  sim_pids=()
  ports=()
  for ((i = 0; i < n; ++i)); do
    "$sim" --expect-payload "$image" --log "$run/sim$i.log" --restart-delay 3000 --erase-ms 600 --timeout 900 \
      >"$run/sim$i.out" 2>&1 &
    sim_pids+=("$!")
  done
  for ((i = 0; i < n; ++i)); do
    for _ in $(seq 100); do [ -s "$run/sim$i.out" ] && break; sleep 0.05; done
    ports+=(--port "$(head -1 "$run/sim$i.out")")
  done
  status=0
  XDG_DATA_HOME="$run/data" /usr/bin/time -f '%e %U %S %M' -o "$run/time.txt" \
    "$cli" --quiet update "$image" "${ports[@]}" --yes >"$run/cli.out" 2>&1 || status=$?
  complete=0
  for p in "${sim_pids[@]}"; do
    if wait "$p"; then complete=$((complete + 1)); fi
  done
  sim_pids=()
  read -r wall user sys rss < <(tail -1 "$run/time.txt")
  # Each port's rate from its run log: "payload complete: ... bytes in S s (R B/s)".
  rates=$(grep -ho 'bytes in [0-9.]* s ([0-9]* B/s)' "$run"/data/ta-verup/logs/*.log 2>/dev/null |
    sed 's/.*(\([0-9]*\) B\/s)/\1/' | sort -n)
  read -r rmin rmean rmax < <(echo "$rates" | awk 'NF { if (n == 0) min = $1; max = $1; s += $1; n++ }
    END { if (n) printf "%d %d %d\n", min, s / n, max; else print "0 0 0" }')
  share=$(awk -v r="$rmin" -v b="$bound" 'BEGIN { printf "%.1f", 100 * r / b }')
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  cpupct=$(awk -v c="$cpu" -v w="$wall" 'BEGIN { printf "%.1f", 100 * c / w }')
  printf '%d\t%d\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%d\n' "$n" "$status" "$complete" "$rmin" "$rmean" "$rmax" "$share" \
    "$wall" "$cpu" "$cpupct" "$rss" >>"$tsv"
  printf '%3d  %4d  %5d/%-2d  %6d/%-6d B/s  %8s%%  %5ss  %5ss  %12s%%  %6d KiB\n' "$n" "$status" "$complete" "$n" \
    "$rmin" "$rmean" "$share" "$wall" "$cpu" "$cpupct" "$rss"
done
echo "table: $tsv"

if command -v gnuplot >/dev/null; then
  bash "$(dirname "$0")/gang-plot.sh" "$tsv" "$out/gang-bench.png" "$bound"
  echo "plot: $out/gang-bench.png"
else
  echo "gang-bench: gnuplot is missing (scripts/setup.sh installs gnuplot-nox): no plot" >&2
fi
