#!/usr/bin/env bash
# Cross-compiles the Windows programs with mingw-w64 into build-win/ (programs in build-win/bin/):
# the Qt-free core, skymont-cli.exe, the test programs test_*.exe and the link probe, and the
# package build-win/skymont-<version>-win64.zip. Installs the missing Debian packages first.
# Dependencies come from Debian: cJSON from its source package (fetched once into
# .cache/windows/), GoogleTest from the googletest package's sources, CLI11's headers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-win
cache=.cache/windows

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo -n); fi
export DEBIAN_FRONTEND=noninteractive
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
          googletest libcli11-dev dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# cJSON's sources: Debian's source package of the cJSON the Linux build uses, through deb-src
# entries made from this machine's own apt sources, with apt's state kept in the cache folder
# (the system's apt configuration is left as it is).
cjson_dir=$(ls -d "$cache"/cjson-*/ 2>/dev/null | head -n1 || true)
if [ -z "$cjson_dir" ] || [ ! -f "$cjson_dir/cJSON.c" ]; then
  apt_dir=$(realpath -m "$cache/apt")
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
  : >"$apt_dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
               -o "APT::Sandbox::User=root" -qq)
  # A source that has no deb-src index is skipped; only the Debian archive's is needed.
  apt-get "${apt_options[@]}" update || true
  version=$(dpkg-query -W -f='${source:Version}' libcjson-dev 2>/dev/null || true)
  mkdir -p "$cache"
  (cd "$cache" && { apt-get "${apt_options[@]}" source "cjson=$version" 2>/dev/null ||
                    apt-get "${apt_options[@]}" source cjson; })
  cjson_dir=$(ls -d "$cache"/cjson-*/ | head -n1)
fi
[ -f "$cjson_dir/cJSON.c" ] || { echo "windows.sh: no cJSON sources in $cache" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DSKYMONT_GUI=OFF \
  -DSKYMONT_CJSON_SOURCE_DIR="$(realpath "$cjson_dir")" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G ZIP >/dev/null)
echo "windows.sh: $(ls "$build"/bin/*.exe | wc -l) programs in $build/bin, package $(ls "$build"/skymont-*-win64.zip)"
