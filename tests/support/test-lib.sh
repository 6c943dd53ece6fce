# shellcheck shell=bash
# The test scripts' preamble. Sourced from bash (". tests/support/test-lib.sh"); it sets the
# options (errexit, nounset, pipefail) and defines what the scripts share, and changes nothing else
# until a function is called:
#
#   verup_test_begin NAME [TEMPLATE | --in DIR]
#                    NAME heads every fail/ok line; makes the work folder $work
#                    (mktemp -d "$TMPDIR/TEMPLATE_XXXXXX", TEMPLATE default verup_NAME), or with
#                    --in takes DIR (the caller's, left in place), and sets the cleanup trap
#   fail MESSAGE     "NAME: FAIL: MESSAGE" on stderr, then every file of $work that matches the
#                    patterns of the array verup_show (e.g. verup_show=('*.log' '*.out')), each
#                    under its name; exit status 1. A script of several cases sets verup_case:
#                    "NAME: FAIL (CASE): MESSAGE", and "{case}" in a pattern stands for it.
#   ok MESSAGE       "NAME: ok: MESSAGE" on stdout ("NAME: ok (CASE): MESSAGE" with verup_case)
#   verup_track PID...
#                    processes ended at exit (verup_stop)
#   verup_stop PID...
#                    ends processes of the script now: SIGCONT (one stopped on purpose), SIGTERM,
#                    then waited for (an empty PID or one already ended is passed over)
#   verup_at_exit 'COMMAND'
#                    a command line run (eval) at exit after those processes, its variables
#                    expanded then; its failure ignored; in the order given
#   verup_xvfb_start [SCREEN] [XVFB-OPTION...]
#                    an Xvfb display of the script's own (SCREEN default 1024x768x24; the server
#                    picks a free display, so runs side by side never meet), its output in
#                    $work/xvfb.log; exports DISPLAY; ended at exit. Fails when it does not start.
#   verup_wine_args COUNT 'OPERANDS' "$@"
#                    a Wine test's command line: --prefix DIR and --ta-sim PATH (verup_wine_test_args:
#                    $prefix, $sim), then COUNT operands (a number, or N+ for N or more) left in
#                    the array VERUP_REST; otherwise the usage line
#                    ("usage: SCRIPT --prefix DIR --ta-sim PATH OPERANDS") and exit status 2
#   verup_wine_begin PREFIX [--fresh] [SERVER-SECONDS]
#                    the Wine prefix (scripts/wine-env.sh, sourced here: verup_wine_prefix,
#                    then verup_wine_server)
#   verup_image_with_digest FILE BYTES
#                    an image of version 2.11 for the RV230 (its header, then BYTES random bytes of
#                    payload) and its SHA256SUMS beside it, as a download carries it
#
# At exit, in this order: the tracked processes, the at-exit commands, the display, the work
# folder (when verup_test_begin made it).

set -euo pipefail

verup_test_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
. "$verup_test_lib_dir/../../scripts/wine-env.sh"

verup_test_name=test
verup_case=
verup_show=()
verup_pids=()
verup_exit_commands=()
verup_xvfb_pid=
verup_work_made=

verup_test_begin() {
  verup_test_name=$1
  if [ "${2:-}" = --in ]; then
    work=$3
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/${2:-verup_$1}_XXXXXX")
    verup_work_made=1
  fi
  trap verup_cleanup EXIT
}

verup_cleanup() {
  local c
  verup_stop "${verup_pids[@]}"
  for c in "${verup_exit_commands[@]}"; do eval "$c" || true; done
  verup_stop "$verup_xvfb_pid"
  if [ -n "$verup_work_made" ] && [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

verup_headed() { echo "$verup_test_name: $1${verup_case:+ ($verup_case)}: ${*:2}"; }

fail() {
  verup_headed FAIL "$@" >&2
  local pattern f
  for pattern in "${verup_show[@]}"; do
    pattern=${pattern//\{case\}/$verup_case}
    for f in "$work"/$pattern; do
      [ -f "$f" ] || continue
      echo "---- $(basename "$f")" >&2
      cat "$f" >&2
    done
  done
  exit 1
}

ok() { verup_headed ok "$@"; }

verup_track() { verup_pids+=("$@"); }

verup_stop() {
  local p
  for p in "$@"; do
    [ -n "$p" ] || continue
    kill -CONT "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
  done
  for p in "$@"; do [ -z "$p" ] || wait "$p" 2>/dev/null || true; done
}

verup_at_exit() { verup_exit_commands+=("$*"); }

verup_xvfb_start() {
  local screen=${1:-1024x768x24}
  [ $# -gt 0 ] && shift
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" "$@" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  verup_xvfb_pid=$!
  exec 3>&-
  local _
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  if ! [ -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    fail "Xvfb did not start"
  fi
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
}

verup_wine_args() {
  local count=$1 operands=$2
  shift 2
  local n=${count%+}
  if verup_wine_test_args "$@"; then
    if [ "$count" != "$n" ] && [ ${#VERUP_REST[@]} -ge "$n" ]; then return 0; fi
    if [ "$count" = "$n" ] && [ ${#VERUP_REST[@]} -eq "$n" ]; then return 0; fi
  fi
  echo "usage: $0 --prefix DIR --ta-sim PATH $operands" >&2
  exit 2
}

verup_wine_begin() {
  local prefix_dir=$1 fresh=
  shift
  if [ "${1:-}" = --fresh ]; then fresh=--fresh; shift; fi
  verup_wine_prefix "$prefix_dir" $fresh
  verup_wine_server "$prefix_dir" "$@"
}

verup_image_with_digest() {
  { printf '2.11 RV230'; head -c 6 /dev/zero; printf '0000A000'; head -c "$2" /dev/urandom; } >"$1"
  (cd "$(dirname "$1")" && sha256sum "$(basename "$1")" >SHA256SUMS)
}
