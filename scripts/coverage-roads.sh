#!/usr/bin/env bash
# Line and branch coverage of the upload protocol code under the upload roads: builds test_roads
# with gcc --coverage into build-cov/ (without the window) and reports, with gcovr, the transfer
# and loaders (src/upload/), the page upload, the link's reply waits and the console's probe and
# upload files under
#   (a) the one-fault enumeration (test_roads --exhaustive=1), and
#   (b) the campaign (test_roads, 400 plans per road, and the kept plans).
# Reports: build-cov/coverage-<run>.txt (lines), build-cov/coverage-<run>-branches.txt (branches,
# with the lines whose branches were not all taken).
#   scripts/coverage-roads.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-cov
jobs=${JOBS:-$(nproc)}
command -v gcovr >/dev/null || { echo "coverage-roads.sh: needs gcovr (apt-get install gcovr)" >&2; exit 2; }

if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKYMONT_GUI=OFF \
        -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
fi
cmake --build "$build" -j "$jobs" --target test_roads >/dev/null

filters=(--filter 'src/upload/' --filter 'src/library/PageUpload\.cpp' --filter 'src/link/ReplyWait\.cpp'
         --filter 'src/console/SkymontDlgProbe\.cpp' --filter 'src/console/SkymontDlgUpload\.cpp')
report() { # run-name
    local name=$1
    gcovr -r . "$build" "${filters[@]}" --exclude-unreachable-branches --exclude-throw-branches \
        --txt "$build/coverage-$name.txt" >/dev/null
    gcovr -r . "$build" "${filters[@]}" --exclude-unreachable-branches --exclude-throw-branches \
        --branches --txt "$build/coverage-$name-branches.txt" >/dev/null
    echo "== $name: lines"
    cat "$build/coverage-$name.txt"
    echo "== $name: branches"
    cat "$build/coverage-$name-branches.txt"
}

find "$build" -name '*.gcda' -delete
# One thread: two threads updating the same (atomic) coverage counters slow each other down many
# times over.
"$build/bin/test_roads" --exhaustive=1 --jobs=1 >"$build/exhaustive-1.log"
report one-fault

find "$build" -name '*.gcda' -delete
"$build/bin/test_roads" --gtest_brief=1 >"$build/campaign.log"
report campaign
