#!/usr/bin/env bash
# Builds the package benchmark and runs it against the programs of a Skymont build (default: build/).
#   bench/package.sh [BUILD_DIR] [skymont-bench-package options]
SKYMONT_BENCH=skymont-bench-package exec "$(dirname "$0")/run.sh" "$@"
