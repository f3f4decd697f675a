#!/usr/bin/env bash
# The long run of the upload-road fuzz target: one run per road (SKYMONT_ROADS_ROAD pins the
# road), SECONDS each (default 600), JOBS at a time (default 1), at low priority. Each road grows
# its own corpus in build-fuzz/corpus/upload_roads-<road>/, starting from the kept seeds and
# regression inputs; a failing input goes to build-fuzz/findings/upload_roads-<road>/. Prints per
# road the inputs tried and the CPU seconds used (user + system).
#   scripts/fuzz-roads.sh [SECONDS] [ROAD...]     e.g. scripts/fuzz-roads.sh 600 library wake-up
# Build first: scripts/fuzz.sh 1 upload_roads (or cmake --build build-fuzz --target fuzz_upload_roads).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
all_roads=(r7-transfer r7x-transfer antj-transfer antl-transfer routed-transfer r7x-probe antl-probe handshake
           wake-up identify library execute console)
roads=("${@:-${all_roads[@]}}")
jobs=${JOBS:-1}
build=build-fuzz

run_road() {
    local road=$1 seconds=$2 build=$3
    local corpus="$build/corpus/upload_roads-$road" findings="$build/findings/upload_roads-$road"
    local log="$build/logs/upload_roads-$road.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local start=$(date +%s)
    if SKYMONT_ROADS_ROAD=$road /usr/bin/time -f 'cpu %U %S' -o "$log.time" nice -n 10 \
        "$build/bin/fuzz_upload_roads" "$corpus" tests/fuzz/corpus/upload_roads tests/fuzz/regressions/upload_roads \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1; then
        status="nothing found"
    else
        status="FOUND a failing input, see $log"
    fi
    local cpu=$(awk '/^cpu/ {printf "%.0f", $2 + $3}' "$log.time")
    local units=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "road $road: $units inputs, $cpu s CPU, $(( $(date +%s) - start )) s wall, $status"
}
export -f run_road
printf '%s\n' "${roads[@]}" | xargs -P "$jobs" -I{} bash -c 'run_road "$@"' _ {} "$seconds" "$build"
