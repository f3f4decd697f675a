#!/usr/bin/env bash
# Cross-compiles the Windows programs with mingw-w64 into build-win/ (programs in build-win/bin/):
# the Qt-free core, skymont-cli.exe, the test programs test_*.exe and the link probe, the
# package build-win/skymont-<version>-win64.zip and, with the window, the setup program
# build-win/skymont-<version>-setup.exe. Installs the missing Debian packages first.
# Dependencies come from Debian: cJSON from its source package (fetched once into
# .cache/windows/), GoogleTest from the googletest package's sources, CLI11's headers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-source.sh
build=build-win
cache=.cache/windows

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo -n); fi
export DEBIAN_FRONTEND=noninteractive
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
          googletest libcli11-dev dpkg-dev qt6-base-dev qt6-base-dev-tools librsvg2-bin icoutils nsis)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# cJSON's sources: Debian's source package of the cJSON the Linux build uses.
cjson_dir=$(ls -d "$cache"/cjson-*/ 2>/dev/null | head -n1 || true)
if [ -z "$cjson_dir" ] || [ ! -f "$cjson_dir/cJSON.c" ]; then
  debian_source cjson "$(dpkg-query -W -f='${source:Version}' libcjson-dev 2>/dev/null || true)" "$cache" "$cache/apt"
  cjson_dir=$(ls -d "$cache"/cjson-*/ | head -n1)
fi
[ -f "$cjson_dir/cJSON.c" ] || { echo "windows.sh: no cJSON sources in $cache" >&2; exit 1; }

# Qt for Windows for the window, built once per machine into a cache outside the clone
# (scripts/windows-qt.sh; about 25 minutes the first time). SKYMONT_WINDOWS_GUI=0 leaves the
# window out, for a quick build of the command line and the tests.
gui=(-DSKYMONT_GUI=OFF)
if [ "${SKYMONT_WINDOWS_GUI:-1}" != 0 ]; then
  qt=$(scripts/windows-qt.sh | tail -n1)
  gui=(-DSKYMONT_GUI=ON -DSKYMONT_QT_PREFIX="$qt" -DQT_HOST_PATH=/usr
       -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" "${gui[@]}" \
  -DSKYMONT_CJSON_SOURCE_DIR="$(realpath "$cjson_dir")" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G ZIP >/dev/null)
# The setup program (our own NSIS script, cmake/WindowsSetup.cmake), when the window was built.
if [ -f "$build/bin/skymont.exe" ]; then
  cmake --build "$build" --target setup >/dev/null
fi
echo "windows.sh: $(ls "$build"/bin/*.exe | wc -l) programs in $build/bin, packages:" $(ls "$build"/skymont-*-win64.zip "$build"/skymont-*-setup.exe 2>/dev/null)
