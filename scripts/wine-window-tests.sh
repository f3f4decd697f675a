#!/usr/bin/env bash
# The Windows window under Wine, run by scripts/wine-tests.sh inside a virtual X server
# (xvfb-run) with its private Wine prefix (WINEPREFIX, SKYMONT_WINE, SKYMONT_WINESERVER set):
#  0. for the user alone (/S /CURRENTUSER): the folder, the HKCU entry, the user's PATH entry (and
#     a PATH too long to change left alone), the setup's version information, an upgrade refused
#     while skymont.exe runs (silent, and by hand: Retry asks again, Cancel changes nothing), an
#     upgrade stopped half-way, an upgrade to a newer test version, an
#     older version refused, the uninstaller (settings, Qt's key and the PATH entry gone, history kept);
#  1. the setup program installs Skymont silently (/S) into the prefix's Program Files;
#  2. what it installed: exactly the expected files, the Start-menu entries, the computer's PATH,
#     the entry in the list of installed programs (name, version, publisher, icon, size); the
#     installed skymont-cli.exe upload in a Windows console (its progress line read back from the
#     console's cells); the window at 96, 120, 144 and 192 DPI on a 1280 x 800 screen of its own
#     (scripts/wine-dpi-tests.sh): the console, its history and its boxes whole on the screen;
#  3. the real-window tests (build/bin/test_gui_x11) drive the *installed* skymont.exe against
#     skymont-sim through COM1 mapped to a pseudo-terminal: file dialog, USB placement question,
#     port check, UPLOAD and its confirmation, the outcome and lamp, the whole job by keys alone
#     (Alt+letter keys, the path typed into Windows' own file dialog), a failed upload, its wire
#     trace, the upload history beside the console and its report saved through Windows' own save
#     dialog, the upload window beside the console, ANT_TYPE in the registry (the paced upload with the history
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

# 0. For the user alone, without administrator rights: /S /CURRENTUSER installs under
#    %LOCALAPPDATA%\Programs\Skymont with the uninstall entry under HKCU and nothing in HKLM; a
#    newer version over it replaces the files and the entry and keeps the settings and the upload
#    history; an older one over the newer one changes nothing (silent, it answers no); the
#    uninstaller leaves no registry key of the program's (nor Qt's file-dialog key) but the history.
t0=$SECONDS
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skymont'
user_value() { reg query "$user_key" /v "$1" | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
win_path() { WINEDEBUG=-all "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$(win_path "$(WINEDEBUG=-all "$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
[ -d "$local_appdata" ] || fail "no %LOCALAPPDATA% folder ($local_appdata)"
user_folder="$local_appdata/Programs/Skymont"
user_menu="$(win_path "$(WINEDEBUG=-all "$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs/Skymont"
history="$local_appdata/skymont/history.jsonl"
# Its manifest asks for no more rights than the user has (highestAvailable, not requireAdministrator).
grep -a 'requestedExecutionLevel level="highestAvailable"' "$setup" >/dev/null ||
  fail "the setup program's manifest does not ask for the rights the user has (highestAvailable)"
# Its own version information (the file's properties in Explorer).
wrestool -x --raw --type=16 "$setup" 2>/dev/null | tr -d '\0' | grep -aq "ProductVersion$version" ||
  fail "the setup program carries no version information with ProductVersion $version"
# The user's PATH before: its entries must stay as they are, the program's folder is added once.
user_path() { reg query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools;%USERPROFILE%\bin' /f >/dev/null
WINEDEBUG=-all "$wine" "$setup" /S /CURRENTUSER
[ -f "$user_folder/skymont.exe" ] || fail "/S /CURRENTUSER installed no skymont.exe in $user_folder"
user_folder_win=$(WINEDEBUG=-all "$wine" winepath -w "$user_folder" 2>/dev/null | tr -d '\r')
[ "$(user_path)" = "C:\Tools;%USERPROFILE%\bin;$user_folder_win" ] || fail "/S /CURRENTUSER: the user's PATH is '$(user_path)'"
[ -f "$user_menu/Skymont manual.lnk" ] || fail "/S /CURRENTUSER: no Start-menu entry for the manual in $user_menu"
# What the installation holds, to compare where an upgrade must leave it whole.
installed_files() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum); }
[ ! -e "$folder" ] || fail "/S /CURRENTUSER installed into Program Files"
[ -f "$user_menu/Skymont.lnk" ] || fail "/S /CURRENTUSER: no Start-menu entry in $user_menu"
[ "$(user_value DisplayVersion)" = "$version" ] || fail "HKCU uninstall entry: DisplayVersion '$(user_value DisplayVersion)'"
case "$(user_value UninstallString)" in *'Programs\Skymont\Uninstall.exe" /CurrentUser') ;;
  *) fail "HKCU uninstall entry: UninstallString '$(user_value UninstallString)'" ;; esac
if reg query "$uninstall_key" >/dev/null 2>&1; then fail "/S /CURRENTUSER wrote $uninstall_key"; fi

# The engineer's settings, Qt's file-dialog key and history, and a file the old version had.
reg add 'HKCU\Software\Uvqwkhdvt Enytarudvspp\Skymont' /v COM_PORT /t REG_DWORD /d 7 /f >/dev/null
reg add 'HKCU\Software\QtProject\OrganizationDefaults\FileDialog' /v lastVisited /t REG_SZ /d 'C:\' /f >/dev/null
mkdir -p "$(dirname "$history")"
echo '{"result":"0xE0"}' >"$history"
touch "$user_folder/styles/qoldstyle.dll"
newer="$version.1"
upgrade=$(dirname "$TMPDIR")/skymont-$newer-setup.exe
makensis -V1 -DVERSION="$newer" -DOUTFILE="$upgrade" build-win/setup/skymont-setup.nsi >/dev/null ||
  fail "makensis could not build the test setup of version $newer"
before=$(installed_files "$user_folder")

# With skymont.exe of the installation running, the silent setup refuses (status 2) and leaves
# the installation as it was.
WINEDEBUG=-all "$wine" "$user_folder/skymont.exe" >/dev/null 2>&1 &
window=$!
for _ in $(seq 200); do xdotool search --name '^Skymont' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name '^Skymont' >/dev/null 2>&1 || fail "the installed skymont.exe showed no window"
refused=0
WINEDEBUG=-all "$wine" "$upgrade" /S /CURRENTUSER || refused=$?
[ "$refused" = 2 ] || fail "the setup over a running skymont.exe ended with status $refused, not 2"
[ "$(user_value DisplayVersion)" = "$version" ] || fail "the setup over a running skymont.exe changed the entry to '$(user_value DisplayVersion)'"
[ "$(installed_files "$user_folder")" = "$before" ] || fail "the setup over a running skymont.exe changed the installation"
[ ! -e "$user_folder.new" ] && [ ! -e "$user_folder.old" ] || fail "the refused setup left a folder beside the installation"

# The same setup run by the engineer, through its pages by Enter (Next, then Install), asks to close
# Skymont before it changes anything: Retry (Enter, the question's default) while Skymont still runs
# asks again, and Cancel (Escape) ends the setup with status 2, nothing changed. The question is a
# second window under the setup's name, beside its pages.
setup_windows() { xdotool search --onlyvisible --name '^Skymont Setup' 2>/dev/null || true; }
question() { # waits up to 10 s for a setup window other than the pages ($1); prints it
    local id=""
    for _ in $(seq 100); do
        id=$(setup_windows | grep -vx "$1" | head -1)
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}
press() { xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true; xdotool key "$2" || true; }
WINEDEBUG=-all "$wine" "$upgrade" /CURRENTUSER >/dev/null 2>&1 &
asking=$!
pages=""
for _ in $(seq 200); do pages=$(setup_windows | head -1); [ -n "$pages" ] && break; sleep 0.1; done
[ -n "$pages" ] || fail "the setup run by hand showed no window"
box=""
for _ in 1 2 3 4 5 6; do
    press "$pages" Return
    box=$(question "$pages")
    [ -n "$box" ] && break
done
[ -n "$box" ] || fail "the setup run by hand over a running skymont.exe did not ask to close it"
press "$box" Return
sleep 1
kill -0 "$asking" 2>/dev/null || fail "Retry with skymont.exe still running ended the setup"
box=$(question "$pages")
[ -n "$box" ] || fail "Retry with skymont.exe still running did not ask again"
press "$box" Escape
# It ends with a word: a last box saying that nothing was changed, closed by Enter.
said=""
for _ in $(seq 100); do
    said=$(setup_windows | grep -vx -e "$pages" -e "$box" | head -1 || true)
    [ -n "$said" ] && break
    sleep 0.1
done
[ -n "$said" ] || fail "the setup cancelled at the question ended without a word"
press "$said" Return
for _ in $(seq 200); do kill -0 "$asking" 2>/dev/null || break; sleep 0.1; done
kill -0 "$asking" 2>/dev/null && { kill "$asking"; fail "Cancel at the question did not end the setup"; }
cancelled=0
wait "$asking" || cancelled=$?
[ "$cancelled" = 2 ] || fail "the setup cancelled at the question ended with status $cancelled, not 2"
[ "$(user_value DisplayVersion)" = "$version" ] || fail "the cancelled setup changed the entry"
[ "$(installed_files "$user_folder")" = "$before" ] || fail "the cancelled setup changed the installation"
[ ! -e "$user_folder.new" ] && [ ! -e "$user_folder.old" ] || fail "the cancelled setup left a folder beside the installation"
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
for _ in $(seq 100); do xdotool search --name '^Skymont' >/dev/null 2>&1 || break; sleep 0.1; done

# An upgrade stopped half-way (the setup killed while it unpacks) leaves the earlier version whole
# and working; the next setup clears what it left.
# It is stopped once it has written Qt6Gui.dll (the second of the files it unpacks), wherever.
stamp=$TMPDIR/before-upgrade
touch "$stamp"
sleep 1
WINEDEBUG=-all "$wine" "$upgrade" /S /CURRENTUSER &
half=$!
for _ in $(seq 3000); do
  [ -n "$(find "$(dirname "$user_folder")" -name Qt6Gui.dll -cnewer "$stamp" 2>/dev/null)" ] && break
  kill -0 "$half" 2>/dev/null || break
  sleep 0.01
done
kill -9 "$half" 2>/dev/null || fail "the upgrade ended before it could be stopped half-way"
wait "$half" 2>/dev/null || true
rm -f "$stamp"
[ "$(installed_files "$user_folder")" = "$before" ] || fail "the upgrade stopped half-way changed the installation"
said=$(WINEDEBUG=-all "$wine" "$user_folder/skymont-cli.exe" --version 2>&1 </dev/null | tr -d '\r') || true
[ "$said" = "skymont-cli $version" ] || fail "after the upgrade stopped half-way skymont-cli --version said '$said'"
[ "$(user_value DisplayVersion)" = "$version" ] || fail "the upgrade stopped half-way changed the entry to '$(user_value DisplayVersion)'"

WINEDEBUG=-all "$wine" "$upgrade" /S /CURRENTUSER
[ "$(user_value DisplayVersion)" = "$newer" ] || fail "upgrade: DisplayVersion '$(user_value DisplayVersion)', not $newer"
[ ! -e "$user_folder/styles/qoldstyle.dll" ] || fail "upgrade: a file of the old version stayed"
[ -f "$user_folder/skymont.exe" ] || fail "upgrade: no skymont.exe"
[ ! -e "$user_folder.new" ] && [ ! -e "$user_folder.old" ] || fail "upgrade: a folder beside the installation stayed"
[ "$(user_path)" = "C:\Tools;%USERPROFILE%\bin;$user_folder_win" ] || fail "upgrade: the user's PATH is '$(user_path)'"
[ "$(reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -ci skymont)" = 1 ] ||
  fail "upgrade: not exactly one uninstall entry"
reg query 'HKCU\Software\Uvqwkhdvt Enytarudvspp\Skymont' /v COM_PORT | grep 0x7 >/dev/null || fail "upgrade: the settings went"
[ -s "$history" ] || fail "upgrade: the upload history went"
# (It ends with a non-zero status: it did not install.)
older_status=0
WINEDEBUG=-all "$wine" "$setup" /S /CURRENTUSER || older_status=$?
[ "$older_status" != 0 ] || fail "the older setup, silent, over $newer ended as if it had installed"
[ "$(user_value DisplayVersion)" = "$newer" ] || fail "the older setup, silent, replaced $newer by '$(user_value DisplayVersion)'"
rm -f "$upgrade"

WINEDEBUG=-all "$wine" "$user_folder/Uninstall.exe" /S
for _ in $(seq 240); do [ -e "$user_folder" ] || [ -e "$user_menu" ] || break; sleep 0.5; done
[ ! -e "$user_folder" ] || fail "the uninstaller left $(cd "$user_folder" && find . | tail -n +2 | tr '\n' ' ')in $user_folder"
[ ! -e "$user_menu" ] || fail "the uninstaller left the user's Start-menu folder"
for key in "$user_key" 'HKCU\Software\Uvqwkhdvt Enytarudvspp' 'HKCU\Software\QtProject\OrganizationDefaults\FileDialog' \
           "$uninstall_key"; do
  if reg query "$key" >/dev/null 2>&1; then fail "the current-user uninstaller left the registry key $key"; fi
done
[ -s "$history" ] || fail "the uninstaller removed the upload history"
[ "$(user_path)" = 'C:\Tools;%USERPROFILE%\bin' ] || fail "the uninstaller left the user's PATH as '$(user_path)'"
rm -rf "$(dirname "$history")"

# A PATH longer than the setup can read whole is left as it is (not cut, not replaced).
long_path="C:\Tools$(printf ';C:\Long\%04d' $(seq 120))"
reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null
WINEDEBUG=-all "$wine" "$setup" /S /CURRENTUSER
[ "$(user_path)" = "$long_path" ] || fail "the setup changed a long PATH into '$(user_path | cut -c1-200)…'"
WINEDEBUG=-all "$wine" "$user_folder/Uninstall.exe" /S
for _ in $(seq 240); do [ -e "$user_folder" ] || break; sleep 0.5; done
[ "$(user_path)" = "$long_path" ] || fail "the uninstaller changed a long PATH"
# /NOPATH leaves the PATH out.
reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools' /f >/dev/null
WINEDEBUG=-all "$wine" "$setup" /S /CURRENTUSER /NOPATH
[ -f "$user_folder/skymont-cli.exe" ] || fail "/S /CURRENTUSER /NOPATH installed nothing"
[ "$(user_path)" = 'C:\Tools' ] || fail "/NOPATH: the user's PATH is '$(user_path)'"
WINEDEBUG=-all "$wine" "$user_folder/Uninstall.exe" /S
for _ in $(seq 240); do [ -e "$user_folder" ] || break; sleep 0.5; done
[ "$(user_path)" = 'C:\Tools' ] || fail "/NOPATH: after the uninstaller the user's PATH is '$(user_path)'"
reg delete 'HKCU\Environment' /v Path /f >/dev/null
# No PATH of the user's own before: the setup makes one, and the uninstaller removes it again
# rather than leave an empty value behind.
WINEDEBUG=-all "$wine" "$setup" /S /CURRENTUSER
[ -n "$(user_path)" ] || fail "the setup added no PATH for the user who had none"
WINEDEBUG=-all "$wine" "$user_folder/Uninstall.exe" /S
for _ in $(seq 240); do [ -e "$user_folder" ] || break; sleep 0.5; done
[ "$(reg query 'HKCU\Environment' | grep -c '^ *Path ')" = 0 ] ||
  fail "the uninstaller left a PATH value '$(user_path)' for the user who had none"
echo "wine-window-tests: for the user alone: installed (PATH added), refused while skymont.exe ran, stopped half-way with the earlier version whole, upgraded to $newer, older refused, uninstalled (PATH entry gone) ($((SECONDS - t0)) s)"

# 1. Install.
WINEDEBUG=-all "$wine" "$setup" /S
[ -f "$folder/skymont.exe" ] || fail "the setup program installed no skymont.exe in $folder"

# 2. What was installed: the window and the command line, Qt's three DLLs, its Windows platform
#    plugin and styles, the mingw runtime DLLs, the README, the samples and the uninstaller.
expected=$(cd "$folder" && printf '%s\n' Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll README.md Uninstall.exe \
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll skymont-cli.exe skymont.exe \
  styles/qwindowsvistastyle.dll $(cd "$OLDPWD/samples" && find . -type f | sed 's|^\./|samples/|') \
  manual/manual.html $(grep -o '<img src="[^"]*"' "$OLDPWD/docs/manual.html" | sed 's|<img src="|manual/|;s/"$//' | sort -u) |
  LC_ALL=C sort)
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$expected" = "$actual" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[ -f "$menu/Skymont.lnk" ] || fail "no Start-menu entry in $menu"
[ -f "$menu/Skymont manual.lnk" ] || fail "no Start-menu entry for the manual in $menu"
machine_path=$(reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p')
case ";$machine_path;" in *';C:\Program Files\Skymont;'*) ;; *) fail "for all users: the computer's PATH is '$machine_path'" ;; esac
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

# 2b. DPI: at 96, 120, 144 and 192 DPI on a laptop's screen of 1280 x 800, in a virtual X server
#     of that size (scripts/wine-dpi-tests.sh): every text inside its control, and the console,
#     its upload history and each box whole inside the screen's free area, beside the console where
#     there is room. The Wine server starts afresh on that display, and again on this one after.
"$SKYMONT_WINESERVER" -k >/dev/null 2>&1 || true
"$SKYMONT_WINESERVER" -w >/dev/null 2>&1 || true
t0=$SECONDS
dpi_status=0
xvfb-run -a -s "-screen 0 1280x800x24" sh -c '"$SKYMONT_WINESERVER" -p >/dev/null 2>&1 </dev/null
  scripts/wine-dpi-tests.sh; status=$?
  "$SKYMONT_WINESERVER" -k >/dev/null 2>&1; "$SKYMONT_WINESERVER" -w >/dev/null 2>&1; exit $status' || dpi_status=$?
"$SKYMONT_WINESERVER" -p >/dev/null 2>&1 </dev/null
[ "$dpi_status" = 0 ] || fail "the DPI checks on 1280x800 failed (see above)"
echo "wine-window-tests: the DPI checks on 1280x800 took $((SECONDS - t0)) s"

# 2c. A folder named with letters beyond ASCII (as a user folder C:\Users\José is): the window and
#     the command line both load a sample from it (their manifests make UTF-8 their code page).
odd='C:\Proben Jösé Żółć'
odd_folder="$WINEPREFIX/drive_c/Proben Jösé Żółć"
mkdir -p "$odd_folder"
cp samples/CTR_L4_PCU_2.10.fw "$odd_folder/"
picture="$(dirname "$TMPDIR")/odd-folder.png"
said=$(LC_ALL=C.UTF-8 WINEDEBUG=-all "$wine" "$folder/skymont.exe" --select "$odd\CTR_L4_PCU_2.10.fw" \
  --screenshot "$(WINEDEBUG=-all "$wine" winepath -w "$picture" 2>/dev/null | tr -d '\r')" 2>&1) ||
  fail "the window did not load $odd\CTR_L4_PCU_2.10.fw: $said"
said=$(LC_ALL=C.UTF-8 WINEDEBUG=-all "$wine" "$folder/skymont-cli.exe" info "$odd\CTR_L4_PCU_2.10.fw" </dev/null 2>&1) ||
  fail "skymont-cli info did not load $odd\CTR_L4_PCU_2.10.fw: $said"
grep -qF "File:          $odd\CTR_L4_PCU_2.10.fw (fw)" <<<"$said" && grep -q '^Version: *2\.10' <<<"$said" ||
  fail "skymont-cli info of $odd\CTR_L4_PCU_2.10.fw said: $said"
rm -rf "$odd_folder" "$picture"
echo "wine-window-tests: the window and skymont-cli load a file from $odd"

# 2d. skymont-cli.exe upload in a Windows console of 80 columns (Wine's, which shows an escape
#     sequence as text): read back from the console's cells, the progress line was redrawn in
#     place (one bar row, between the upload's text and its outcome), fits the width (no row of it
#     wrapped) and holds no escape text.
console_dir=$(dirname "$TMPDIR")/console-upload
mkdir -p "$console_dir"
build/bin/skymont-sim --family L4 --link "$console_dir/acu" >"$console_dir/sim.out" 2>"$console_dir/sim.err" &
console_sim=$!
for _ in $(seq 100); do [ -e "$console_dir/acu" ] && break; sleep 0.05; done
[ -e "$console_dir/acu" ] || fail "skymont-sim made no terminal: $(cat "$console_dir/sim.err")"
ln -sfn "$console_dir/acu" "$WINEPREFIX/dosdevices/com7"
SKYMONT_PORTS=COM7=COM7 WINEDEBUG=-all "$wine" build-win/bin/skymont-consolecapture.exe \
  "$(WINEDEBUG=-all "$wine" winepath -w "$console_dir/shown.txt" 2>/dev/null | tr -d '\r')" 80 \
  'C:\Program Files\Skymont\skymont-cli.exe' upload 'C:\Program Files\Skymont\samples\CTR_L4_PCU_2.10.fw' \
  --port COM7 --yes 2>/dev/null || fail "the console capture did not run"
kill "$console_sim" 2>/dev/null || true
wait "$console_sim" 2>/dev/null || true
rm -f "$WINEPREFIX/dosdevices/com7"
shown=$(cat "$console_dir/shown.txt")
grep -qx 'exit 0' <<<"$shown" || fail "skymont-cli.exe upload in a console failed:
$shown"
! grep -q $'\x1b' <<<"$shown" && ! grep -qF '[K' <<<"$shown" || fail "the console shows escape text:
$shown"
bars=$(grep -c '^\[[#.]*\] ' <<<"$shown" || true)
[ "$bars" = 1 ] || fail "the console shows $bars progress rows, not one redrawn in place:
$shown"
grep -A2 -x 'The program is uploading.....' <<<"$shown" | sed -n 2,3p >"$console_dir/end"
grep -qE '^\[#{20,}\] 100 %, written in [0-9]+:[0-9]{2}$' "$console_dir/end" &&
  [ "$(sed -n 2p "$console_dir/end")" = 'The uploaded program is successfully written.' ] ||
  fail "the progress row is not the whole line between the upload's text and its outcome (wrapped?):
$shown"
rm -rf "$console_dir"
echo "wine-window-tests: skymont-cli.exe upload in an 80-column console: one progress row redrawn in place, no escape text"

# 3. The installed window.
SKYMONT_WIN_APP="$folder/skymont.exe" build/bin/test_gui_x11 \
  --gtest_filter='RealWindow.FileDialogPlacementPortCheckUploadAndCloseBoxStoreTheAntennaType:RealWindow.AFailedUploadLeavesItsWholeOutcomeTextOnTheConsole:RealWindow.TheUploadWindowShowsItsFullBarAfterASuccess:RealWindow.TheWholeJobByKeysAlone:RealWindow.HistorySavesAReportThroughTheSaveDialog'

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
machine_path=$(reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p')
case ";$machine_path;" in *';C:\Program Files\Skymont;'*) fail "the uninstaller left the computer's PATH as '$machine_path'" ;; esac
[ -n "$machine_path" ] || fail "the uninstaller emptied the computer's PATH"
echo "wine-window-tests: uninstalled; no file, no registry key and no PATH entry left"
