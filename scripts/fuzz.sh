#!/usr/bin/env bash
# Builds every fuzz target under fuzz/ with clang (libFuzzer, AddressSanitizer
# and UBSan) in build-fuzz/ and runs each for N seconds (default 60), in as
# few rounds as the cores allow whole (see below). A target
# starts from its kept corpus in build-fuzz/corpus/<target>/ and from seeds
# gathered at every run: fuzz/corpus/<target>/ and, for the readers, every
# file of the kind they read under examples/ and the tests' data folders, so
# new examples and fixtures join by themselves. A crash, a leak or an input
# that runs longer than 10 s makes the script fail.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

# Share compiled objects between clones, as the other scripts do.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

seconds=${1:-60}
# Seconds one input may take before libFuzzer reports it as a hang.
input_timeout=10

# The file names a target reads, as a find pattern; empty for the others.
seed_pattern() {
    case "$1" in
        fuzz_planix_prbmsh | fuzz_gridova_prbmsh) echo "*.prbmsh" ;;
        fuzz_planix_unv | fuzz_gridova_unv) echo "*.unv" ;;
        fuzz_planix_problem_json | fuzz_json) echo "*.json" ;;
    esac
}

# Copies the tree's files matching pattern into folder, named after their
# path (examples/capacitor/output/Kor.json -> examples_capacitor_output_Kor.json).
copy_tree_seeds() {
    local pattern=$1 folder=$2 file
    while IFS= read -r -d '' file; do
        file=${file#./}
        cp "$file" "$folder/${file//\//_}"
    done < <(find examples platform solver backend -type f -name "$pattern" \
        \( -path 'examples/*' -o -path '*/tests/data/*' \) -print0)
}

# -O1 with line tables, as fuzzing builds usually are: a crash's stack trace
# keeps its files and lines, and the instrumented build takes about half the
# time of -O2 with full debug information.
fuzz_flags="-O1 -gline-tables-only -DNDEBUG"
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$(nproc)"

export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its output goes to build-fuzz/logs/<target>.log.
run_target() {
    local target=$1 name corpus seeds pattern
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    seeds=build-fuzz/seeds/$name
    mkdir -p "$corpus"
    rm -rf "$seeds"
    mkdir -p "$seeds"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$seeds/"
    fi
    pattern=$(seed_pattern "$name")
    if [ -n "$pattern" ]; then
        copy_tree_seeds "$pattern" "$seeds"
    fi
    echo "== $name for ${seconds}s ($(find "$seeds" -type f | wc -l) seeds)"
    "$target" -max_total_time="$seconds" -timeout="$input_timeout" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/$name-" "$corpus" "$seeds" >"build-fuzz/logs/$name.log" 2>&1
}

# Each libFuzzer process keeps one core busy. The pass runs in as many rounds
# as the cores fill whole (at least one), with the targets shared evenly
# among them: 18 targets on 8 cores run 9 at once in 2 rounds instead of 8,
# 8 and 2 in 3, each target keeping at least half a core.
targets=(build-fuzz/bin/fuzz_*)
cores=$(nproc)
rounds=$(( ${#targets[@]} / cores ))
rounds=$(( rounds < 1 ? 1 : rounds ))
width=$(( (${#targets[@]} + rounds - 1) / rounds ))
mkdir -p build-fuzz/logs
declare -A running=()
failed=()
finish_one() {
    local pid status=0 name
    wait -n -p pid || status=$?
    name=${running[$pid]}
    unset "running[$pid]"
    if [ "$status" -ne 0 ]; then
        failed+=("$name")
        echo "== $name FAILED (exit $status):"
        tail -n 60 "build-fuzz/logs/$name.log"
    else
        grep -E '^stat::number_of_executed_units' "build-fuzz/logs/$name.log" | sed "s/^/== $name /" || true
    fi
}
for target in "${targets[@]}"; do
    while [ "${#running[@]}" -ge "$width" ]; do
        finish_one
    done
    run_target "$target" &
    running[$!]=$(basename "$target")
done
while [ "${#running[@]}" -gt 0 ]; do
    finish_one
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz targets failed: ${failed[*]}"
    exit 1
fi
