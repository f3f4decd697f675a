#!/usr/bin/env bash
# Builds everything, then runs a whole firmware upload against a simulated ACU: skymont-sim on a
# pseudo-terminal, COM7 pinned to it, skymont-cli uploading a sample file with every question
# answered OK. Exits with skymont-cli's status.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

bin=build/bin
sample=samples/CTR_L4_PCU_2.10.fw
[ -f "$sample" ] || "$bin/skymont-mksamples" samples >/dev/null

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# An L4 ACU whose processors run the old bootloader; it prints its summary on stderr when stopped.
"$bin/skymont-sim" --family L4 --link "$work/acu" --dump-image "$work/image" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/acu" ] && break; sleep 0.05; done
[ -e "$work/acu" ] || { echo "skymont-sim did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }
export SKYMONT_PORTS="COM7=$work/acu"
# An upload to a simulated ACU is no service visit: its history line goes into this run's own
# folder, not into the user's upload history.
export XDG_STATE_HOME="$work/state"

echo "== Serial ports (COM7 is the simulated ACU at $(head -n1 "$work/sim.out"))"
"$bin/skymont-cli" ports
echo
echo "== skymont-cli info $sample"
"$bin/skymont-cli" info "$sample" 2>/dev/null
echo
echo "== skymont-cli upload $sample --port COM7 --yes"
status=0
"$bin/skymont-cli" upload "$sample" --port COM7 --yes || status=$?
echo
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=
echo "== The simulated ACU received:"
grep '^skymont-sim: target=' "$work/sim.err" || cat "$work/sim.err"
# The simulator keeps whole blocks; the file's image is their first bytes=N bytes.
read -r length sum < <(sed -n "s/^$(basename "$sample") image bytes=\([0-9]*\) sum=\([0-9A-F]*\)$/\1 \2/p" samples/SAMPLES.txt)
if [ -n "${length:-}" ] && [ -s "$work/image" ]; then
  received=$(head -c "$length" "$work/image" | od -An -v -tu1 | awk '{for (i = 1; i <= NF; i++) s += $i} END {printf "%04X", s % 65536}')
  echo "Its first $length bytes sum to ${received}h; the sample's image sums to ${sum}h."
fi
exit "$status"
