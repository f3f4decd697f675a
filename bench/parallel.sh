#!/usr/bin/env bash
# Builds the parallel benchmark and runs it against the programs of a Skymont build (default: build/).
#   bench/parallel.sh [BUILD_DIR] [skymont-bench-parallel options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
[ -x "$build/bin/skymont-cli" ] && [ -x "$build/bin/skymont-sim" ] || {
  echo "bench/parallel.sh: $build/bin has no skymont-cli and skymont-sim; build them first (scripts/build.sh)" >&2
  exit 2
}
cmake -S bench -B "$build/bench" -G Ninja >/dev/null
cmake --build "$build/bench" --target skymont-bench-parallel >/dev/null
exec "$build/bench/skymont-bench-parallel" --bin "$build/bin" "$@"
