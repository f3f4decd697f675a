#!/usr/bin/env bash
# Builds the parallel benchmark and runs it against the programs of a Skymont build (default: build/).
#   bench/parallel.sh [BUILD_DIR] [skymont-bench-parallel options]
SKYMONT_BENCH=skymont-bench-parallel exec "$(dirname "$0")/run.sh" "$@"
