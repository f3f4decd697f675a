#!/usr/bin/env bash
# Builds Qt for Windows (mingw-w64, shared, Release) from Debian's own qt6-base source package,
# the same version as the host's qt6-base-dev, and installs it into a cache folder outside the
# clone; prints that folder on its last line. Only when that folder is missing or incomplete: a
# finished build is marked by a file .skymont-complete in it. Only what the window needs: Core,
# Gui, Widgets, the windows platform plugin and the Windows styles.
#   scripts/windows-qt.sh [--prefix]   (--prefix: print the folder only, build nothing)
#   SKYMONT_QT_CACHE  the cache folder (default: $XDG_CACHE_HOME/skymont or ~/.cache/skymont)
# The build's log is kept beside the installed Qt (qt6-<version>-mingw64-<key>.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/debian-source.sh"

version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
upstream=${version%%+*}
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
)
# (Qt 6.4.2 does not link its Windows platform plugin with Direct2D off: its DirectWrite font
# database is then compiled out of Gui but still called; so Direct2D stays on.)
# The folder's name carries the source version and a key of the options and the toolchain, so a
# change of either builds a new Qt beside the old one.
key=$( { printf '%s\n' "${options[@]}"; cat "$root/cmake/mingw-w64-x86_64.cmake"; } | sha1sum | cut -c1-8)
cache=${SKYMONT_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skymont}
name=qt6-$upstream-mingw64-$key
prefix=$cache/$name
log=$cache/$name.log

# --prefix: only say which folder this Qt is (or would be) installed in.
if [ "${1:-}" = --prefix ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.skymont-complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$cache/$name.work
rm -rf "$prefix" "$work"
mkdir -p "$work"
start=$SECONDS
echo "windows-qt: building Qt $upstream for Windows into $prefix (about 25 minutes on 2 cores; log: $log)" >&2
: >"$log"
debian_source qt6-base "$version" "$work/src" "$work/apt" >>"$log" 2>&1
src=$(dirname "$(ls "$work"/src/*/CMakeLists.txt 2>/dev/null | head -n1)")
[ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || { echo "windows-qt: no qt6-base sources (see $log)" >&2; exit 1; }

echo "windows-qt: configuring" >&2
cmake -S "$src" -B "$work/build" -G Ninja "${options[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >>"$log" 2>&1 ||
  { echo "windows-qt: configure failed after $((SECONDS - start)) s; the end of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }

# Ninja's progress, one line a minute, so a long build shows that it goes on.
(cmake --build "$work/build" -j "$(nproc)" >>"$log" 2>&1; echo $? >"$work/status") &
builder=$!
while kill -0 "$builder" 2>/dev/null; do
  for _ in $(seq 60); do kill -0 "$builder" 2>/dev/null || break; sleep 1; done
  step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n1 || true)
  kill -0 "$builder" 2>/dev/null && echo "windows-qt: building ${step:-...} after $((SECONDS - start)) s" >&2
done
wait "$builder" || true
if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
  echo "windows-qt: build failed after $((SECONDS - start)) s; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
cmake --install "$work/build" >>"$log" 2>&1
touch "$prefix/.skymont-complete"
rm -rf "$work"
echo "windows-qt: Qt $upstream for Windows ready after $((SECONDS - start)) s" >&2
echo "$prefix"
