#!/usr/bin/env bash
# A whole update without hardware: builds the utility and the adapter simulator, makes a sample
# image and settings listing, starts ta-sim on a pseudo-terminal and starts the utility with the
# image and the simulator's device filled in. Press OK, "実行" and "はい"; the run ends with
# "完了", and the simulator reports what it received.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display. Start it as: xvfb-run -a bash scripts/demo.sh (and watch with a VNC" >&2
  echo "demo: viewer or take screenshots), or run it on a desktop." >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target ta-verup ta-sim ta-make-sample

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
image=$(build/tools/sim/ta-make-sample "$demo")
echo "demo: sample image $image"

build/tools/sim/ta-sim --expect-payload "$image" --settings "$demo/settings.txt" \
  --log "$demo/ta-sim.log" --timeout 900 >"$demo/ta-sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT

device=""
for _ in $(seq 1 100); do
  device=$(head -n 1 "$demo/ta-sim.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "demo: the simulator did not start" >&2
  exit 1
fi
echo "demo: simulated adapter on $device"

build/src/app/ta-verup --port "$device" "$image" || true

# The simulator ends about a second after the update has ended; if the window was closed
# without an update, stop it.
for _ in $(seq 1 40); do
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
kill "$sim" 2>/dev/null || true
status=0
wait "$sim" || status=$?
trap - EXIT

echo "demo: simulator log in $demo/ta-sim.log"
tail -n 3 "$demo/ta-sim.log" || true
if [ "$status" -eq 0 ]; then
  echo "demo: the simulated adapter received a complete and correct update"
else
  echo "demo: the simulated adapter did not see a complete update (status $status)"
fi
exit "$status"
