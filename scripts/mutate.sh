#!/usr/bin/env bash
# The mutation check: each one-line mutation of scripts/mutations.txt is applied to the source,
# the test programs of its group are built (in build-mut/, without the window) and run, and the
# file is put back. A mutation is killed when a test program fails (or does not build); it
# survives when every program passes. Prints a table (also in build-mut/mutations.md) and the
# kill ratio. Run once per round, outside CI:
#   scripts/mutate.sh [NUMBER...]      e.g. scripts/mutate.sh 3 17 (default: every mutation)
# The working tree must have no uncommitted change in src/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-mut
list=scripts/mutations.txt
jobs=${JOBS:-$(nproc)}

if ! git diff --quiet -- src; then
    echo "mutate.sh: src/ has uncommitted changes; commit or stash them first" >&2
    exit 2
fi

declare -A programs=(
    [upload]="test_upload test_library test_console test_roads roads-exhaustive"
    [library]="test_library test_console test_roads roads-exhaustive"
    [fwfiles]="test_fwfiles test_upload test_console"
    [image]="test_image test_upload test_fwfiles test_library test_console test_roads roads-exhaustive"
    [base]="test_base test_history"
    [history]="test_history test_base"
    [console]="test_upload test_library test_console"
    [link]="test_link test_console"
    [cli]="test_cli"
    [package]="test_console test_cli test_roads package-exhaustive"
    # The simulated ACU and the console's port check: the model's tests, the roads against the
    # model, and the end-to-end runs on the J4/J7 ACU (PROGRAM@FILTER runs the tests FILTER names).
    [sim]="test_sim test_roads roads-exhaustive test_e2e@*J4*"
    [portcheck]="test_console test_sim test_e2e@*J4*"
)

targets_of() { # the build targets of a group's programs
    local t
    for t in ${programs[$1]}; do
        [[ $t == roads-exhaustive || $t == package-exhaustive ]] || echo "${t%%@*}"
    done | sort -u
}

log_name() { # a program's name as part of a log file's name
    local name=${1//[@*:]/_}
    echo "$name"
}

run_program() { # name -> 0 passed, 1 failed
    local name=$1
    export QT_QPA_PLATFORM=offscreen
    if [[ $name == roads-exhaustive ]]; then
        timeout 600 "$build/bin/test_roads" --exhaustive=1 --jobs="$jobs" >"$build/logs/current-$name.log" 2>&1
    elif [[ $name == package-exhaustive ]]; then
        timeout 600 "$build/bin/test_roads" --exhaustive=1 --road=package --jobs="$jobs" >"$build/logs/current-$name.log" 2>&1
    elif [[ $name == *@* ]]; then
        timeout 1200 "$build/bin/${name%%@*}" --gtest_brief=1 --gtest_filter="${name#*@}" \
            >"$build/logs/current-$(log_name "$name").log" 2>&1
    else
        timeout 600 "$build/bin/$name" --gtest_brief=1 >"$build/logs/current-$name.log" 2>&1
    fi
}

# apply FILE ORIGINAL MUTATED: exact text, "\n" for a line break; fails unless ORIGINAL occurs once.
apply() {
    python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].replace("\\n", "\n"), sys.argv[3].replace("\\n", "\n")
text = open(path).read()
if text.count(old) != 1:
    sys.exit(f"{path}: the original text occurs {text.count(old)} times")
open(path, "w").write(text.replace(old, new))
PY
}

mkdir -p "$build/logs"
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYMONT_GUI=OFF >/dev/null
fi
all_targets=$(for g in "${!programs[@]}"; do targets_of "$g"; done | sort -u)
# Unmutated first: every program must pass, or the check means nothing.
cmake --build "$build" -j "$jobs" --target $all_targets >"$build/logs/build-clean.log" 2>&1
for p in $(for g in "${!programs[@]}"; do echo ${programs[$g]}; done | tr ' ' '\n' | sort -u); do
    run_program "$p" || { echo "mutate.sh: $p fails without a mutation (see $build/logs/current-$(log_name "$p").log)" >&2; exit 1; }
done

backup=$(mktemp)
restore_file=""
restore() { [[ -n $restore_file ]] && cp "$backup" "$restore_file"; restore_file=""; }
trap 'restore; rm -f "$backup"' EXIT

table="$build/mutations.md"
{
    echo "| # | File | Mutation | Result | Failing programs |"
    echo "|---|---|---|---|---|"
} >"$table"
n=0 killed=0 survived=0
while IFS=$'\t' read -r group file original mutated what; do
    [[ -z $group || $group == \#* ]] && continue
    n=$((n + 1))
    if [[ $# -gt 0 ]] && [[ " $* " != *" $n "* ]]; then
        continue
    fi
    cp "$file" "$backup"
    restore_file=$file
    if ! apply "$file" "$original" "$mutated"; then
        restore
        echo "| $n | \`$file\` | $what | NOT APPLIED | |" >>"$table"
        continue
    fi
    failing=()
    if ! cmake --build "$build" -j "$jobs" --target $(targets_of "$group") >"$build/logs/build-$n.log" 2>&1; then
        failing=("(does not build)")
    else
        for p in ${programs[$group]}; do
            if ! run_program "$p"; then
                failing+=("$p")
                cp "$build/logs/current-$(log_name "$p").log" "$build/logs/mutation-$n-$(log_name "$p").log"
            fi
        done
    fi
    restore
    if [[ ${#failing[@]} -gt 0 ]]; then
        result=killed
        killed=$((killed + 1))
    else
        result=SURVIVED
        survived=$((survived + 1))
    fi
    echo "| $n | \`$file\` | $what | $result | ${failing[*]:-} |" | tee -a "$table"
done <"$list"
# Put the build back to the unmutated source.
cmake --build "$build" -j "$jobs" --target $all_targets >"$build/logs/build-clean.log" 2>&1
echo "mutate.sh: $((killed + survived)) mutations, $killed killed, $survived survived (table: $table)"
