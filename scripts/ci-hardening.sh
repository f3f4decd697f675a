#!/usr/bin/env bash
# Hardening checks, run by CI after the ordinary tests:
#  1. every unit, console and end-to-end test again, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer into build-asan/ (the Qt window is left out);
#  2. every fuzz target (file readers, upload roads) for FUZZ_SECONDS (default 60) each
#     (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}

scripts/deps.sh
start=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYMONT_SANITIZE=ON -DSKYMONT_GUI=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 600
echo "ci-hardening: sanitizer build and tests took $((SECONDS - start)) s"

start=$SECONDS
scripts/fuzz.sh "$fuzz_seconds"
echo "ci-hardening: fuzzing took $((SECONDS - start)) s"
