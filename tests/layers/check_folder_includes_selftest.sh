#!/usr/bin/env bash
# The include check of one folder (check_folder_includes.sh) refuses what it is there for: on a
# small folder where a header includes a part whose source includes that header back (as
# Presenter.h including Ports.h while Ports.cpp includes Presenter.h), and on a longer cycle
# through three parts, it fails and names each part and include of the cycle; once the shared
# type stands in a header of its own below both, the same folder passes. Includes of other
# folders and of headers the folder does not hold are no part of the question.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"
verup_test_begin check_folder_includes_selftest
check=$here/check_folder_includes.sh

# Runs the check on the folder $1 and expects it refused, naming the cycle $2.
expect_refused() {
  local rc=0 out=$work/$(basename "$1").out
  bash "$check" "$1" cli >"$out" 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || fail "$(basename "$1"): a cycle was not refused (status $rc)"
  grep -qF "cli: an include runs back up: $2" "$out" || fail "$(basename "$1"): the cycle was not named: $(cat "$out")"
}

tree=$work/cli
mkdir -p "$tree"
printf '#pragma once\n#include "cli/Ports.h"\n#include "update/Run.h"\n' >"$tree/Presenter.h"
printf '#include "cli/Presenter.h"\n#include "cli/Gone.h"\n' >"$tree/Presenter.cpp"
printf '#pragma once\n#include <string>\n' >"$tree/Ports.h"
printf '#include "cli/Ports.h"\n  #  include "cli/Presenter.h"\n' >"$tree/Ports.cpp"
expect_refused "$tree" 'Ports -> Presenter -> Ports (Ports.cpp includes cli/Presenter.h; Presenter.h includes cli/Ports.h)'

# Three parts: Session.h -> CliView.h, CliView.cpp -> Presenter.h, Presenter.h -> Session.h.
three=$work/three
mkdir -p "$three"
printf '#include "cli/CliView.h"\n' >"$three/Session.h"
printf '#pragma once\n' >"$three/CliView.h"
printf '#include "cli/Presenter.h"\n' >"$three/CliView.cpp"
printf '#include "cli/Session.h"\n' >"$three/Presenter.h"
expect_refused "$three" 'CliView -> Presenter -> Session -> CliView (CliView.cpp includes cli/Presenter.h; Presenter.h includes cli/Session.h; Session.h includes cli/CliView.h)'

# Untangled: the probe's type in a header below both.
printf '#pragma once\n#include "cli/Probe.h"\n#include "update/Run.h"\n' >"$tree/Presenter.h"
printf '#pragma once\n#include "cli/Probe.h"\n' >"$tree/Ports.h"
printf '#pragma once\n' >"$tree/Probe.h"
bash "$check" "$tree" cli >"$work/clean.out" 2>&1 || fail "the untangled folder was refused: $(cat "$work/clean.out")"
grep -qF 'cli: 3 parts, no include runs back up' "$work/clean.out" || fail "the parts were not counted: $(cat "$work/clean.out")"
ok "cycles of two and three parts refused and named, the untangled folder passes"
