#!/usr/bin/env bash
# Sets everything up, builds and starts the utility. Arguments go to the program (an optional
# firmware image file). Needs a display; without one, run it under Xvfb:
#   xvfb-run -a bash scripts/start.sh [image-file]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target ta-verup

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "start: no display found (DISPLAY/WAYLAND_DISPLAY unset)." >&2
  echo "start: run it under a virtual display instead: xvfb-run -a bash scripts/start.sh $*" >&2
  exit 1
fi

exec ./build/src/app/ta-verup "$@"
