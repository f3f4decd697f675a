#!/usr/bin/env bash
# Builds the benchmark and runs it against the programs of a Skymont build (default: build/).
#   bench/run.sh [BUILD_DIR] [skymont-bench options]
# bench/parallel.sh runs skymont-bench-parallel the same way (SKYMONT_BENCH names the program).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${SKYMONT_BENCH:-skymont-bench}
build=${1:-build}
shift || true
[ -x "$build/bin/skymont-cli" ] && [ -x "$build/bin/skymont-sim" ] || {
  echo "$program: $build/bin has no skymont-cli and skymont-sim; build them first (scripts/build.sh)" >&2
  exit 2
}
cmake -S bench -B "$build/bench" -G Ninja >/dev/null
cmake --build "$build/bench" --target "$program" >/dev/null
exec "$build/bench/$program" --bin "$build/bin" "$@"
