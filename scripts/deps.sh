#!/usr/bin/env bash
# Installs the Debian packages Skymont builds with, and any named on the command line, only those
# that are missing. apt-get runs as root: directly when this runs as root, otherwise through sudo
# (which may ask for the password on the terminal). Without root, sudo and a terminal to ask on,
# it stops with one line naming the missing packages and the command to run as root.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcjson-dev libssl-dev libgtest-dev libgmock-dev
          libcli11-dev xvfb xauth xdotool libx11-dev python3
          help2man librsvg2-bin desktop-file-utils appstream man-db lintian
          libsystemd-dev dbus-daemon python3-dbusmock "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && { true </dev/tty; } 2>/dev/null; then
  sudo=(sudo)
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n) # no terminal, but sudo needs no password here
else
  echo "Missing Debian packages: ${missing[*]}. Install them as root: $command" >&2
  exit 1
fi
echo "Installing: ${missing[*]}${sudo:+ (through sudo)}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
