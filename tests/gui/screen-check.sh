#!/bin/sh
# The console and its windows at one scale (QT_SCALE_FACTOR) on a laptop's screen of 1280 x 800 in
# a virtual X server: the window's hidden --screenshot option chooses the sample, then looks at the
# console, its upload history, the USB placement question, the upload confirmation, a port's open
# error and the upload window on the screen (whole inside its free area, beside the console where
# there is room, right and bottom edges as drawn) and ends with status 2 naming what does not hold.
# Its settings, history and picture stay in a folder of its own, removed after.
# Usage: screen-check.sh PROGRAM SAMPLE SCALE
set -eu
program=$1 sample=$2 scale=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
env HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_CACHE_HOME="$dir/cache" \
  XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$program" --select "$sample" --screenshot "$dir/console.png"
