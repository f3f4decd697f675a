#!/usr/bin/env bash
# Builds everything and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
for program in build/bin/*; do
  [ -x "$program" ] || continue
  echo "== $program"
  "$program" --help || true
done
