#!/usr/bin/env bash
# The merge-mark check passes on a clean tree (a Markdown heading underlined with "=" included)
# and fails on one with a merge left half done, naming the file and the line.
# shellcheck source=../support/test-lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/test-lib.sh"
check="$(cd "$(dirname "$0")" && pwd)/check_merge_markers.sh"
verup_test_begin check_merge_markers_selftest
mkdir -p "$work/docs"
printf 'Title\n=======\n\nText >>>>>>> not at the start.\n' >"$work/docs/page.md"
bash "$check" "$work" >/dev/null || fail "a clean tree was refused"
printf 'one\n<<<<<<< HEAD\ntwo\n=======\nthree\n>>>>>>> branch\n' >"$work/docs/guide.md"
out=$(bash "$check" "$work" 2>&1) && fail "a half-merged file passed"
grep -q 'docs/guide.md:2$' <<<"$out" || fail "the first mark was not named: $out"
grep -q 'docs/guide.md:6$' <<<"$out" || fail "the last mark was not named: $out"
echo "ok"
