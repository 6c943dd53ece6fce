#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own, with no window manager: what the program's
# windows do to each other's stacking is theirs alone, and the X server reports it as it is.
#   run_on_xvfb.sh PROGRAM [ARGS...]
# Exit status: the program's, or 1 when the display did not start.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/verup_xvfb_XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and names it, so runs side by side never meet.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
display=$(head -n 1 "$work/display")
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
rc=0
"$@" || rc=$?
exit "$rc"
