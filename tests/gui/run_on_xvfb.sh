#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own, with no window manager: what the program's
# windows do to each other's stacking is theirs alone, and the X server reports it as it is.
#   run_on_xvfb.sh PROGRAM [ARGS...]
# Exit status: the program's, or 1 when the display did not start.
# shellcheck source=../support/test-lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/test-lib.sh"
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
verup_test_begin run_on_xvfb verup_xvfb
verup_xvfb_start
unset WAYLAND_DISPLAY
rc=0
"$@" || rc=$?
exit "$rc"
