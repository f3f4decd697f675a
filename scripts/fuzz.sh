#!/usr/bin/env bash
# Builds the fuzz targets (the file readers, and the upload roads under a device that misbehaves by
# plan) with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, then runs
# each target for SECONDS (default 60), as many at a time as there are processors. Each target
# starts from its seeds (tests/fuzz/corpus/<target>/) and the kept findings
# (tests/fuzz/regressions/<target>/); new inputs go to build-fuzz/corpus/<target>/, and
# an input that breaks a target is written to build-fuzz/findings/<target>/ and fails the run.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 300 package fwx_file
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(fw_file rom_file fwx_file package library_top library_ant_l library_ant_j library_r7 upload_roads)
targets=("${@:-${all_targets[@]}}")
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz

# And clang with its sanitizer and libFuzzer runtimes.
scripts/deps.sh clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSKYMONT_FUZZ=ON -DSKYMONT_GUI=OFF -DSKYMONT_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

run_one() {
    local target=$1 seconds=$2 build=$3
    local corpus="$build/corpus/$target" findings="$build/findings/$target" log="$build/logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local seeds=()
    for dir in "tests/fuzz/corpus/$target" "tests/fuzz/regressions/$target"; do
        [ -d "$dir" ] && seeds+=("$dir")
    done
    # -timeout: an input that takes more than 10 s counts as a hang.
    if "$build/bin/fuzz_$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
        echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in ${seconds} s, nothing found"
    else
        echo "fuzz $target: FOUND a failing input, see $log and $findings/" >&2
        grep -E 'ERROR|property does not hold|runtime error|Test unit written' "$log" | head -5 >&2
        return 1
    fi
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
