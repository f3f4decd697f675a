#!/usr/bin/env bash
# Stages the installation of a build with DESTDIR and checks that every installed file is where the
# desktop entry, the AppStream metainfo, the manual pages and --version expect it, and that nothing
# else is installed.
#   check_install.sh BUILD_DIR VERSION APPSTREAM_ID
set -euo pipefail
build=$1 version=$2 appid=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr

status=0
fail() { echo "FAIL: $*" >&2; status=1; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/deps.sh installs it)" >&2; exit 1; }; }
need desktop-file-validate
need appstreamcli
need man

gui=0
grep -q '^SKYMONT_GUI:BOOL=ON' "$build/CMakeCache.txt" && gui=1
icon_sizes=(16 22 24 32 48 64 128 256)

# The whole list of what is installed, nothing more and nothing less.
expected=(bin/skymont-cli bin/skymont-sim share/man/man1/skymont-cli.1.gz share/man/man1/skymont-sim.1.gz
          share/doc/skymont/copyright share/doc/skymont/changelog.gz share/doc/skymont/manual/manual.html)
# The manual, self-contained: the pictures it shows beside it, nothing from elsewhere.
manual_pictures=$(grep -o '<img src="[^"]*"' "$source_dir/docs/manual.html" | sed 's/<img src="//;s/"$//' | sort -u)
[ -n "$manual_pictures" ] || fail "the manual shows no picture"
for picture in $manual_pictures; do
  expected+=("share/doc/skymont/manual/$picture")
done
if grep -nE '<script|<link|(src|href)="[a-z]+:' "$source_dir/docs/manual.html" >&2; then
  fail "the manual loads something from outside itself (above)"
fi
for sample in "$source_dir"/samples/*; do
  expected+=("share/skymont/samples/$(basename "$sample")")
done
if [ $gui -eq 1 ]; then
  expected+=(bin/skymont share/man/man1/skymont.1.gz share/applications/skymont.desktop "share/metainfo/$appid.metainfo.xml"
             share/icons/hicolor/scalable/apps/skymont.svg)
  for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/skymont.png")
  done
fi
if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) \
    >"$stage/files.diff"; then
  fail "installed files differ from the expected list (< expected only, > installed only):"
  grep '^[<>]' "$stage/files.diff" >&2
fi

# --version of each command-line program: its name and the project's version.
for program in skymont-cli skymont-sim; do
  [ -x "$root/bin/$program" ] || { fail "$program is not an executable in bin/"; continue; }
  out=$("$root/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out', expected '$program $version'"
done

# The installed programs read the installed samples.
sample=$root/share/skymont/samples/CTR_L4_PCU_2.10.fw
if ! "$root/bin/skymont-cli" info "$sample" >"$stage/info.txt" 2>&1 || ! grep -q '^Version: *2.10' "$stage/info.txt"; then
  fail "skymont-cli info does not load the installed sample $sample:"
  cat "$stage/info.txt" >&2
fi

# Manual pages: one for each program in bin/, rendering without warnings; those made from --help
# name the installed version; all tell about dialout.
for program in "$root"/bin/*; do
  program=$(basename "$program")
  page=$root/share/man/man1/$program.1.gz
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "the manual page of $program renders with warnings: $warnings"
done
for program in skymont-cli skymont-sim; do
  page=$root/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  zcat "$page" | grep -q "^\.TH .*\"$program $version\"" || fail "the manual page of $program does not name version $version"
  zcat "$page" | grep -q '^\.SH OPTIONS' || fail "the manual page of $program lists no options"
done
for page in "$root"/share/man/man1/skymont-cli.1.gz "$root"/share/man/man1/skymont.1.gz; do
  [ -f "$page" ] || continue
  zcat "$page" | grep -q 'usermod \\-aG dialout' || fail "$(basename "$page") does not tell how to join the dialout group"
done

if [ $gui -eq 1 ]; then
  # The desktop entry starts an installed program and names an installed icon of every size.
  entry=$root/share/applications/skymont.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$root/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which is not in bin/"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named '$icon'"
  for size in "${icon_sizes[@]}"; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || { fail "no ${size}x${size} icon named '$icon'"; continue; }
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
  done

  # The metainfo is valid, launches the installed desktop entry and names the installed programs.
  metainfo=$root/share/metainfo/$appid.metainfo.xml
  appstreamcli validate --no-net "$metainfo" >"$stage/appstream.txt" 2>&1 ||
    { fail "appstreamcli rejects $metainfo:"; cat "$stage/appstream.txt" >&2; }
  grep -q "<id>$appid</id>" "$metainfo" || fail "the metainfo's id is not $appid"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$root/share/applications/$launchable" ] || fail "the metainfo launches '$launchable', which is not installed"
  for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
    [ -x "$root/bin/$binary" ] || fail "the metainfo provides '$binary', which is not in bin/"
  done
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
fi

[ $status -eq 0 ] && echo "installation staged in DESTDIR is complete and consistent (version $version)"
exit $status
