#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: apt-get skips what is there.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  # compiler cache for all build trees (a second run of the test command builds in a fraction)
  ccache
  googletest libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  fonts-ipafont-gothic
  g++-mingw-w64-x86-64-posix
  # ta-verup-cli: options and JSON output (header-only, also for the MinGW build)
  libcli11-dev nlohmann-json3-dev
  # keeping the host awake during an update: logind's inhibitor over sd-bus, and its test
  # against python-dbusmock's logind on a private bus
  libsystemd-dev python3-dbusmock dbus-daemon
  xvfb xauth
  # the fuzzed parsers: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the Debian package: its build (CPack DEB with dpkg-shlibdeps, icons rendered from the SVG),
  # its checks (lintian, desktop entry, manual pages) and its start from the desktop entry
  # under Xvfb (dex, xwininfo, a screenshot through netpbm)
  dpkg-dev file librsvg2-bin lintian desktop-file-utils man-db groff-base
  dex x11-utils netpbm
  # what the package depends on beyond its libraries, for its installation with dpkg -i:
  # xdg-open, which the guide's menu entry runs
  xdg-utils
  # the Windows build's suites and the Windows program, run under Wine (Wine's own fonts draw
  # the windows' caption buttons), and the Windows installer
  wine64 fonts-wine nsis
  # the playbook that updates adapters at many sites (examples/ansible) and its test; the test's
  # hosts each run their own sshd (in network namespaces made by the test, with their own config)
  ansible-core openssh-server iproute2
  # the plots of docs/performance.md (tools/bench/gang-bench.sh)
  gnuplot-nox
  # the Japanese guide as HTML, rendered from docs/ja/ at build time (scripts/render-guide.sh)
  pandoc
  # the ja_JP.UTF-8 locale (generated below): the Windows program's screenshots under Wine with
  # Japanese system buttons, and the Japanese manual pages found by man
  locales
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# The Japanese locale, for Wine's system buttons in the screenshots and for `man` to find the
# Japanese pages. Named in /etc/locale.gen, so that locale-gen (run again whenever the locales
# package is upgraded) keeps it; nothing to do when it is there already.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: generating the locale ja_JP.UTF-8"
  if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
