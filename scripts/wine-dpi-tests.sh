#!/usr/bin/env bash
# The installed Windows window at 96, 120, 144 and 192 DPI on a laptop's screen of 1280 x 800, run
# by scripts/wine-window-tests.sh inside a virtual X server of that size (xvfb-run) with its Wine
# prefix (WINEPREFIX, SKYMONT_WINE, SKYMONT_WINESERVER set; Wine's server started on this display).
# At each DPI (Wine's LogPixels, which Qt follows as the system's scale) the window, after choosing
# a sample, must show every text inside its control; and it, its upload history, the USB placement
# question, the upload confirmation, a port's open error and the upload window must each lie whole
# inside the screen's free area, beside the console where the screen has room on one of its sides,
# with their right and bottom edges on the screen as they draw them (a capture of the screen against
# each window's picture of itself). The window's hidden --screenshot option opens each in turn,
# looks at it on the screen and says what does not hold. Its pictures go to SKYMONT_SHOTS when set.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$SKYMONT_WINE
fail() { echo "wine-dpi-tests: $*" >&2; exit 1; }
folder="$WINEPREFIX/drive_c/Program Files/Skymont"
[ -f "$folder/skymont.exe" ] || fail "no installed skymont.exe in $folder"
screen=$(xdotool getdisplaygeometry 2>/dev/null | tr ' ' x)
[ "$screen" = 1280x800 ] || fail "the screen is '$screen', not 1280x800"

shots=${SKYMONT_SHOTS:-$(dirname "$TMPDIR")}
for dpi in 96 120 144 192; do
  WINEDEBUG=-all "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  picture="$shots/windows-console-${dpi}dpi.png"
  said=$(WINEDEBUG=-all "$wine" "$folder/skymont.exe" --select 'C:\Program Files\Skymont\samples\CTR_L4_PCU_2.10.fw' \
    --screenshot "$(WINEDEBUG=-all "$wine" winepath -w "$picture" 2>/dev/null | tr -d '\r')" 2>&1 | tr -d '\r') ||
    fail "at $dpi DPI on 1280x800:
$(grep '^does not fit' <<<"$said" || echo "$said")"
  [ -s "$picture" ] || fail "at $dpi DPI the window took no picture"
  size=$(od -An -tu1 -j16 -N8 "$picture" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  echo "wine-dpi-tests: $dpi DPI on 1280x800: every text inside its control; the console, its history, the placement question, the confirmation, the port's open error and the upload window whole on the screen (console picture $size)"
done
WINEDEBUG=-all "$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
