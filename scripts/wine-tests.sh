#!/usr/bin/env bash
# The Windows build's tests under Wine, run by CI after scripts/test.sh:
#  1. scripts/windows.sh builds build-win/ (installs what is missing);
#  2. wine64 is installed when missing, and a private Wine prefix made in a temporary folder;
#  3. every test_*.exe of build-win/ (ctest, with wine as the emulator);
#  4. the link's own tests on the Windows link (build/bin/test_wine): skymont-linkprobe.exe
#     against pseudo-terminals mapped into the prefix as COM ports;
#  5. the end-to-end uploads of build/bin/test_e2e with skymont-cli.exe under Wine against the
#     Linux skymont-sim, through such mapped COM ports: each family's road, the library, the
#     failed uploads, four ports at once with the upload history they leave, and packages written
#     whole (both ACU ports, mixed bootloaders, a failure part-way, several ACUs at once); the
#     file a record names, and the help's example of a pin;
#  6. the window: its setup program installed into the prefix, the installed skymont.exe driven in
#     a virtual X server, and the uninstaller (scripts/wine-window-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

scripts/windows.sh

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo -n); fi
find_wine() { command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true; }
# Wine with its own fonts (fonts-wine).
wine_packages=(wine64 fonts-wine)
missing=()
for p in "${wine_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ -z "$(find_wine)" ] || [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
wine=$(find_wine)
wineserver=$(command -v wineserver || ls /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver 2>/dev/null | head -n1)

# The Linux programs the tests drive (scripts/test.sh has built them; this makes sure).
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target test_wine test_e2e test_gui_x11 skymont-cli skymont-sim skymont-mksamples
cmake -S . -B build-win -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null

work=$(mktemp -d)
# Wine keeps its server's folder under TMPDIR: inside the run's folder, removed with it.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
# One server for the whole run (it goes into the background), so that each program starts in a
# fraction of a second.
"$wineserver" -p >/dev/null 2>&1 </dev/null
"$wine" wineboot -i >/dev/null 2>&1
# Wine's own fonts (fonts-wine: Tahoma, Wine's stand-in for the Windows UI font) into the prefix's
# font folder, as a Windows PC has its UI font: Debian's Wine does not load them from
# /usr/share/wine/fonts, and the window's text would fall back to a serif face.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
echo "wine-tests: $("$wine" --version 2>/dev/null || echo Wine), prefix ready after $((SECONDS - start)) s"

ctest --test-dir build-win --output-on-failure --timeout 600
export SKYMONT_WINE=$wine SKYMONT_WIN_BIN=$PWD/build-win/bin
build/bin/test_wine
build/bin/test_e2e --gtest_filter='E2e/FamilyRoad.*:E2e/LibraryUpload.*:E2e/FailedUpload.*:ParallelUpload.*:PackageRun.*:CliUpload.TheRecordNamesTheFileByItsWholePathHoweverItWasTyped:CliCommand.HelpPinsAPortByTheSystemsOwnDeviceName'

# The window, in a virtual X server: the Wine programs so far ran without a display, so the
# server starts afresh inside it.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
xvfb-run -a -s "-screen 0 1280x1024x24" env SKYMONT_WINE="$wine" SKYMONT_WINESERVER="$wineserver" \
  scripts/wine-window-tests.sh
echo "wine-tests: took $((SECONDS - start)) s"
