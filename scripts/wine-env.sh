# Helpers for running the Windows programs under Wine, in a private prefix. Source this file from
# bash; it defines functions and changes nothing until one is called.
#
#   verup_wine_env PREFIX           exports WINEPREFIX, WINE, WINESERVER and the quiet settings
#   verup_wine_prefix PREFIX [--fresh]
#                                   makes the prefix if it is not there yet (or anew): wineboot,
#                                   font replacements, no crash dialog; safe to call in parallel
#   verup_wine_server PREFIX [SECONDS]
#                                   starts the prefix's wineserver with its output in a log file;
#                                   it ends SECONDS (default 5) after its last program
#   verup_wine_stop PREFIX          ends the prefix's wineserver and every program in it
#   verup_wine_link_com PREFIX N DEVICE
#                                   makes COMn of the prefix the Linux device DEVICE
#   verup_wine_unlink_com PREFIX N
#   verup_wine_sim_com PREFIX N LOGFILE [TA-SIM-PATH] [OPTIONS...]
#                                   starts ta-sim, links COMn to its pseudo-terminal; sets
#                                   VERUP_SIM_PID and VERUP_SIM_PTY
#
#   verup_wine_test_args "$@"       the Wine test scripts' leading options: --prefix DIR and
#                                   --ta-sim PATH set `prefix` and `sim`, the rest goes to the
#                                   array VERUP_REST; fails when either is missing
#
# Wine's binary is not on PATH on Debian (package wine64): it is looked for as $VERUP_WINE, then
# wine64 on PATH, then /usr/lib/wine/wine64.

verup_wine_test_args() {
  prefix= sim=
  while [ $# -gt 0 ]; do
    case "$1" in
      --prefix) prefix=$2; shift 2 ;;
      --ta-sim) sim=$2; shift 2 ;;
      *) break ;;
    esac
  done
  VERUP_REST=("$@")
  [ -n "$prefix" ] && [ -n "$sim" ]
}

verup_wine_die() {
  echo "wine: $*" >&2
  return 1
}

verup_wine_find() {
  if [ -n "${WINE:-}" ] && [ -x "$WINE" ]; then return 0; fi
  local c
  for c in "${VERUP_WINE:-}" "$(command -v wine64 2>/dev/null || true)" /usr/lib/wine/wine64; do
    if [ -n "$c" ] && [ -x "$c" ]; then
      WINE=$c
      break
    fi
  done
  [ -n "${WINE:-}" ] && [ -x "$WINE" ] || verup_wine_die "wine64 not found (install it with scripts/setup.sh)" || return 1
  if [ -z "${WINESERVER:-}" ] || [ ! -x "$WINESERVER" ]; then
    local dir
    dir=$(dirname "$(readlink -f "$WINE")")
    for c in "$dir/wineserver64" "$dir/wineserver" "$(command -v wineserver 2>/dev/null || true)"; do
      if [ -n "$c" ] && [ -x "$c" ]; then
        WINESERVER=$c
        break
      fi
    done
  fi
  [ -n "${WINESERVER:-}" ] || verup_wine_die "wineserver not found next to $WINE" || return 1
  export WINE WINESERVER
}

verup_wine_env() {
  local prefix=$1
  verup_wine_find || return 1
  mkdir -p "$(dirname "$prefix")"
  WINEPREFIX=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
  export WINEPREFIX
  export WINEARCH=win64
  # Quiet, and no questions: no debug channels, no offer to install Mono or Gecko. No menu
  # entries on the Linux desktop for the shortcuts that an installer makes in the prefix.
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

verup_wine_server() {
  local persist=${2:-5}
  verup_wine_env "$1" || return 1
  # Started by hand so that its output goes to a log: the wineserver is the process that opens
  # the devices, and a pseudo-terminal that goes away sends it SIGHUP, on which it prints its
  # whole object table. Another copy already serving the prefix makes this one exit at once.
  "$WINESERVER" -p"$persist" >>"$WINEPREFIX.wineserver.log" 2>&1 </dev/null || true
}

verup_wine_stop() {
  verup_wine_env "$1" || return 1
  [ -d "$WINEPREFIX" ] || return 0
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
}

# The prefix's own settings, imported once after wineboot.
verup_wine_registry() {
  cat <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Tahoma"="IPAPGothic"
"MS Shell Dlg"="IPAPGothic"
"MS Shell Dlg 2"="IPAPGothic"
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS UI Gothic"="IPAPGothic"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOF
}

verup_wine_prefix() {
  local prefix=$1 fresh=${2:-}
  verup_wine_env "$prefix" || return 1
  # One maker at a time; the others wait and find the prefix ready.
  local lock="$WINEPREFIX.lock"
  (
    flock -w 600 9 || verup_wine_die "timed out waiting for $lock" || exit 1
    if [ "$fresh" = "--fresh" ] || [ ! -f "$WINEPREFIX/.verup-ready" ]; then
      if [ -d "$WINEPREFIX" ]; then
        "$WINESERVER" -k >/dev/null 2>&1 || true
        "$WINESERVER" -w >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
      fi
      rm -f "$WINEPREFIX.wineserver.log"
      local log="$WINEPREFIX.setup.log"
      : >"$log"
      # The server's working folder is the prefix: it must exist before the server starts.
      # It ends as soon as the last program of the set-up has, so that the wait below is short.
      mkdir -p "$WINEPREFIX"
      verup_wine_server "$prefix" 0
      # No display while the prefix is made: wineboot shows no window then.
      if ! (unset DISPLAY WAYLAND_DISPLAY; "$WINE" wineboot -i) >>"$log" 2>&1; then
        cat "$log" >&2
        verup_wine_die "wineboot failed for $WINEPREFIX" || exit 1
      fi
      # A .reg file of version 5 is UTF-16; the Japanese font name must survive whatever the
      # locale of the shell is.
      local reg="$WINEPREFIX.setup.reg"
      { printf '\xff\xfe'; verup_wine_registry | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$reg"
      if ! (unset DISPLAY WAYLAND_DISPLAY; "$WINE" reg import "$(verup_wine_winpath "$reg")") >>"$log" 2>&1; then
        cat "$log" >&2
        verup_wine_die "cannot import the prefix settings" || exit 1
      fi
      # Marlett, Wine's symbol font for the caption buttons (package fonts-wine), where Wine
      # loads fonts from: Debian's wine64 does not look in its data folder for them. Only this
      # one: Wine's Tahoma has no Japanese, and where it is installed the replacement by IPA
      # P Gothic above no longer applies.
      local marlett
      marlett=$(dirname "$(readlink -f "$WINE")")/../../share/wine/fonts/marlett.ttf
      if [ -f "$marlett" ]; then
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
        cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
      fi
      # The registry is on disk and Wine's own programs have ended before the prefix counts as
      # ready.
      "$WINESERVER" -w >>"$log" 2>&1 || true
      touch "$WINEPREFIX/.verup-ready"
    fi
  ) 9>"$lock"
}

# A Linux path as Wine sees it (drive Z: is the root of the file system).
verup_wine_winpath() {
  local p
  p=$(readlink -f "$1")
  printf 'Z:%s' "${p//\//\\}"
}

verup_wine_link_com() {
  local prefix=$1 n=$2 device=$3
  verup_wine_env "$prefix" || return 1
  [ -d "$WINEPREFIX/dosdevices" ] || verup_wine_die "no prefix at $WINEPREFIX" || return 1
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$n"
}

verup_wine_unlink_com() {
  local prefix=$1 n=$2
  verup_wine_env "$prefix" || return 1
  rm -f "$WINEPREFIX/dosdevices/com$n"
}

verup_wine_sim_com() {
  local prefix=$1 n=$2 log=$3 sim=${4:-}
  shift 4 || shift $#
  [ -n "$sim" ] || sim=${VERUP_TA_SIM:-}
  [ -x "$sim" ] || verup_wine_die "ta-sim not found: '$sim'" || return 1
  : >"$log"
  "$sim" "$@" >"$log" 2>&1 </dev/null &
  VERUP_SIM_PID=$!
  VERUP_SIM_PTY=
  local i
  for ((i = 0; i < 100; ++i)); do
    VERUP_SIM_PTY=$(head -n 1 "$log" 2>/dev/null || true)
    case "$VERUP_SIM_PTY" in
      /dev/*) break ;;
    esac
    VERUP_SIM_PTY=
    kill -0 "$VERUP_SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$VERUP_SIM_PTY" ]; then
    kill "$VERUP_SIM_PID" 2>/dev/null || true
    cat "$log" >&2
    verup_wine_die "ta-sim printed no device path" || return 1
  fi
  verup_wine_link_com "$prefix" "$n" "$VERUP_SIM_PTY"
}
