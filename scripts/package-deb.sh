#!/usr/bin/env bash
# Builds the Debian package with CPack into build-deb/ and prints its file name and SHA-256.
# Compiles with Debian's hardening flags and builds only what the package holds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null

version=$(sed -n 's/^project(ta_verup VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(sed -n '1s/^ta-verup (\([^)]*\)).*/\1/p' packaging/linux/changelog)
if [ "$version" != "$changelog_version" ]; then
  echo "package-deb: the project is at version $version, packaging/linux/changelog at" \
       "$changelog_version: add a changelog entry for $version first" >&2
  exit 1
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-deb

# Build type None: the flags are exactly Debian's. The install step builds nothing by itself
# (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY): package-content is what goes into the package.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_INSTALL_PREFIX=/usr -DVERUP_BUILD_TESTS=OFF -DVERUP_ICON_PNGS=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target package-content

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/*.deb)
echo "package: $deb"
echo "sha256:  $(sha256sum "$deb" | cut -d' ' -f1)"
