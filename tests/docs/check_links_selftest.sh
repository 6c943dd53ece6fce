#!/usr/bin/env bash
# The link check itself: it passes on a small tree whose links all hold, and fails on the same
# tree with a missing page, a missing image and an anchor that is no heading, naming each.
# shellcheck source=../support/test-lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/test-lib.sh"
check="$(cd "$(dirname "$0")" && pwd)/check_links.sh"
verup_test_begin check_links_selftest

good="$work/good"
mkdir -p "$good/docs/ja" "$good/docs/images"
printf 'png' >"$good/docs/images/main.png"
cat >"$good/README.md" <<'EOF'
# Title

![main](docs/images/main.png)
See [the guide](docs/ja/guide.md#エラーが出たとき) and [the tests](docs/dev.md#the-test-command).
External: [site](https://example.invalid/none.md). In code: `[x](nowhere.md)`.

```
[not a link](missing.md)
```
EOF
cat >"$good/docs/dev.md" <<'EOF'
# Development
## The test command
Back to the [README](../README.md), [top](#development).
EOF
cat >"$good/docs/ja/guide.md" <<'EOF'
# 手引き
## エラーが出たとき
<img src="../images/main.png" alt="">
EOF

out=$(bash "$check" "$good") || fail "the good tree was refused: $out"
grep -q 'all present' <<<"$out" || fail "no summary: $out"
echo "good tree: $out"

bad="$work/bad"
cp -r "$good" "$bad"
cat >>"$bad/README.md" <<'EOF'
Broken: [page](docs/missing.md), ![img](docs/images/none.png), [anchor](docs/dev.md#no-such-heading).
EOF
set +e
out=$(bash "$check" "$bad")
status=$?
set -e
echo "$out"
[ "$status" -eq 1 ] || fail "status $status for the broken tree, want 1"
for want in 'README.md:10: docs/missing.md: no such file' \
            'README.md:10: docs/images/none.png: no such file' \
            'README.md:10: docs/dev.md#no-such-heading: no heading with that anchor'; do
  grep -qF "$want" <<<"$out" || fail "not reported: $want"
done
grep -qE 'nowhere\.md|README\.md:8:' <<<"$out" && fail "a link inside code was checked"
echo "broken tree refused with each broken link named"
