#!/usr/bin/env bash
# The Windows window under Wine, run by scripts/wine-tests.sh inside a virtual X server
# (xvfb-run) with its private Wine prefix (WINEPREFIX, SKYMONT_WINE, SKYMONT_WINESERVER set):
#  1. the setup program installs Skymont silently (/S) into the prefix's Program Files;
#  2. what it installed: exactly the expected files, the Start-menu entry, the entry in the list
#     of installed programs (name, version, publisher, icon, size);
#  3. the real-window tests (build/bin/test_gui_x11) drive the *installed* skymont.exe against
#     skymont-sim through COM1 mapped to a pseudo-terminal: file dialog, USB placement question,
#     port check, UPLOAD and its confirmation, the outcome and lamp, a failed upload, its wire
#     trace, the upload history, ANT_TYPE in the registry (the paced upload with the history
#     view is left to the Linux run: its history fixture is written as Linux paths);
#  4. the uninstaller (/S) leaves no file, no Start-menu entry and no registry key behind.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$SKYMONT_WINE
fail() { echo "wine-window-tests: $*" >&2; exit 1; }
reg() { WINEDEBUG=-all "$wine" reg "$@" 2>/dev/null | tr -d '\r'; }
# A value of the program's key in the list of installed programs.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skymont'
installed_value() { reg query "$uninstall_key" /v "$1" | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }

version=$(sed -n 's/^project(Skymont VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=build-win/skymont-$version-setup.exe
[ -f "$setup" ] || fail "no setup program $setup (scripts/windows.sh makes it)"
folder="$WINEPREFIX/drive_c/Program Files/Skymont"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Skymont"

# One Wine server for the whole run, its own output discarded (killed, it dumps its objects).
"$SKYMONT_WINESERVER" -p >/dev/null 2>&1 </dev/null
trap '"$SKYMONT_WINESERVER" -k >/dev/null 2>&1 || true' EXIT

# 1. Install.
WINEDEBUG=-all "$wine" "$setup" /S
[ -f "$folder/skymont.exe" ] || fail "the setup program installed no skymont.exe in $folder"

# 2. What was installed: the window and the command line, Qt's three DLLs, its Windows platform
#    plugin and styles, the mingw runtime DLLs, the README, the samples and the uninstaller.
expected=$(cd "$folder" && printf '%s\n' Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll README.md Uninstall.exe \
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll skymont-cli.exe skymont.exe \
  styles/qwindowsvistastyle.dll $(cd "$OLDPWD/samples" && find . -type f | sed 's|^\./|samples/|') | LC_ALL=C sort)
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$expected" = "$actual" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[ -f "$menu/Skymont.lnk" ] || fail "no Start-menu entry in $menu"
[ "$(installed_value DisplayName)" = Skymont ] || fail "list of installed programs: DisplayName '$(installed_value DisplayName)'"
[ "$(installed_value DisplayVersion)" = "$version" ] || fail "list of installed programs: DisplayVersion '$(installed_value DisplayVersion)'"
[ "$(installed_value Publisher)" = "Uvqwkhdvt Enytarudvspp" ] || fail "list of installed programs: Publisher '$(installed_value Publisher)'"
case "$(installed_value DisplayIcon)" in *'Skymont\skymont.exe') ;; *) fail "list of installed programs: DisplayIcon '$(installed_value DisplayIcon)'" ;; esac
size=$(installed_value EstimatedSize)
size_kib=$(du -sk "$folder" | cut -f1)
# The size the setup counted (KiB) against what the folder holds (the uninstaller included).
[ -n "$size" ] && [ $((size)) -gt $((size_kib / 2)) ] && [ $((size)) -le $((size_kib)) ] ||
  fail "list of installed programs: EstimatedSize '$size' KiB for a folder of $size_kib KiB"
echo "wine-window-tests: installed $(echo "$actual" | wc -l) files ($size_kib KiB) into C:\\Program Files\\Skymont"

# 3. The installed window.
SKYMONT_WIN_APP="$folder/skymont.exe" build/bin/test_gui_x11 \
  --gtest_filter='RealWindow.FileDialogPlacementPortCheckUploadAndCloseBoxStoreTheAntennaType:RealWindow.AFailedUploadLeavesItsWholeOutcomeTextOnTheConsole'

# 4. Uninstall. The uninstaller copies itself away and returns at once: wait until it has ended.
WINEDEBUG=-all "$wine" "C:\\Program Files\\Skymont\\Uninstall.exe" /S
for _ in $(seq 240); do [ -e "$folder" ] || [ -e "$menu" ] || break; sleep 0.5; done
[ ! -e "$folder" ] || fail "the uninstaller left $(cd "$folder" && find . | tail -n +2 | tr '\n' ' ')in Program Files\\Skymont"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
for key in "$uninstall_key" 'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Skymont' \
           'HKLM\Software\Wow6432Node\Uvqwkhdvt Enytarudvspp' 'HKLM\Software\Uvqwkhdvt Enytarudvspp' \
           'HKCU\Software\Uvqwkhdvt Enytarudvspp'; do
  if WINEDEBUG=-all "$wine" reg query "$key" >/dev/null 2>&1; then fail "the uninstaller left the registry key $key"; fi
done
echo "wine-window-tests: uninstalled; no file and no registry key left"
