#!/usr/bin/env bash
# Builds the Debian package skymont_<version>_<arch>.deb into build-package/ and checks it with
# lintian. Install it with:  sudo apt-get install ./build-package/skymont_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYMONT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/skymont_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/skymont_*.deb)
# lintian ends non-zero on errors; warnings are shown but do not stop the script.
lintian --fail-on error "$deb" || { echo "lintian reports errors in $deb" >&2; exit 1; }
echo "Package: $deb"
