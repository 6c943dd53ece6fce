#!/usr/bin/env bash
# Builds the Windows package with MinGW-w64 and NSIS and prints the files' names and SHA-256:
#   build-win/ta-verup-<version>-win64.zip         ta-verup.exe, ta-verup-cli.exe with
#                                                  ta-verup-restore.exe ("設定値の書き戻し") and
#                                                  ta-verup-path.exe (the installer's PATH helper)
#                                                  where the command-line tool exists, README.md
#                                                  and docs\ (the pages it links to), guide\ (the
#                                                  Japanese guide as HTML, guide\guide.html)
#   build-win/ta-verup-<version>-win64-setup.exe   the installer (Start-menu folder, uninstaller)
# The programs are linked statically and stripped: nothing else needs to be shipped with them.
# VERUP_WIN_BUILD=DIR reuses an existing MinGW build folder instead of build-win/cross.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null

version=$(sed -n 's/^project(ta_verup VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor _ <<<"$version.0"
version4="$major.$minor.0.0"
out=build-win
build=${VERUP_WIN_BUILD:-$out/cross}
jobs=$(nproc 2>/dev/null || echo 2)
triple=x86_64-w64-mingw32

if [ -z "${VERUP_WIN_BUILD:-}" ]; then
  # Warnings are not errors here: this is a user's build, and a newer or older compiler's warning
  # (GCC 12's -Wrestrict inside std::string at -O3, for one) must not stop it. The test command's
  # own builds keep -Werror.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVERUP_BUILD_GUI=OFF -DVERUP_BUILD_TESTS=OFF -DVERUP_WERROR=OFF >/dev/null
fi
programs=(ta-verup)
# grep reads the whole list: with -q it would stop at the first match, and cmake, writing on into
# the closed pipe, would fail the pipeline (pipefail) and leave ta-verup-cli.exe out.
if cmake --build "$build" --target help | grep '^ta-verup-cli:' >/dev/null; then
  programs+=(ta-verup-cli ta-verup-restore ta-verup-path)
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

name=ta-verup-$version-win64
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage"
for p in "${programs[@]}"; do
  exe=$(find "$build/src" -name "$p.exe" -type f | head -n 1)
  [ -n "$exe" ] || { echo "package-windows: $p.exe was not built" >&2; exit 1; }
  "$triple-strip" -o "$stage/$p.exe" "$exe"
done
# The README and the pages it links to (the Japanese guide among them), the texts with Windows
# line ends, the pictures as they are.
sed 's/$/\r/' README.md >"$stage/README.md"
while IFS= read -r f; do
  mkdir -p "$stage/$(dirname "$f")"
  case "$f" in
    *.md) sed 's/$/\r/' "$f" >"$stage/$f" ;;
    *) cp "$f" "$stage/$f" ;;
  esac
done < <(find docs -type f \( -name '*.md' -o -name '*.png' \) | LC_ALL=C sort)
# The Japanese guide as HTML, with its pictures beside it.
bash scripts/render-guide.sh "$stage/guide"

# The same time stamp on every file, from the last commit where there is one.
mtime=$(TZ=UTC git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S UTC' 2>/dev/null ||
        date -u '+%Y-%m-%d %H:%M:%S UTC')
zip=$out/$name.zip
rm -f "$zip"
(cd "$out/stage" && cmake -E tar cf "../$name.zip" --format=zip --mtime="$mtime" "$name")

setup=$out/$name-setup.exe
rm -f "$setup"
defines=(-DVERSION="$version" -DVERSION4="$version4" -DSTAGE="$PWD/$stage" -DICON="$PWD/src/win32/ta-verup.ico"
         -DOUTFILE="$PWD/$setup")
if [ -f "$stage/ta-verup-cli.exe" ]; then defines+=(-DWITH_CLI); fi
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" packaging/windows/ta-verup.nsi

for f in "$zip" "$setup"; do
  echo "package: $f"
  echo "sha256:  $(sha256sum "$f" | cut -d' ' -f1)"
done
