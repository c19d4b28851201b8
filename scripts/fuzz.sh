#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ in the instrumented build (build-asan/,
# clang with libFuzzer, AddressSanitizer and UBSan, shared with the
# sanitizer tests of scripts/test.sh --sanitize) and runs each for N seconds
# (default 60), in as few rounds as the cores allow whole (see below). A
# target starts from its kept corpus in build-asan/fuzz-run/corpus/<target>/
# and from seeds gathered at every run: fuzz/corpus/<target>/ and, for the
# readers, every file of the kind they read under examples/ and the tests'
# data folders, so new examples and fixtures join by themselves. A crash, a
# leak or an input that runs longer than 10 s (FUZZ_INPUT_TIMEOUT) makes the script fail; the
# input that did it is kept in build-asan/fuzz-run/.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

seconds=${1:-60}
# Seconds one input may take before libFuzzer reports it as a hang. libFuzzer
# counts wall time: a pass that runs at a low priority beside other work
# (CI's) sets FUZZ_INPUT_TIMEOUT to what its share of a core needs.
input_timeout=${FUZZ_INPUT_TIMEOUT:-10}
[[ "$input_timeout" =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_INPUT_TIMEOUT must be a positive number of seconds" >&2; exit 2; }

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
    done < <(find examples platform tools solver backend -type f -name "$pattern" \
        \( -path 'examples/*' -o -path '*/tests/data/*' \) -print0)
}

# Configures the tree only when no instrumented build with the fuzz targets
# is there (CI's sanitizer build made it already).
if ! grep -qs '^OMBRELIX_FUZZ:BOOL=ON$' "$sanitize_dir/CMakeCache.txt"; then
    configure_sanitize_build
fi
cmake --build "$sanitize_dir" -j "$(sanitize_build_jobs)" --target ombrelix_fuzz_targets
run_dir=$sanitize_dir/fuzz-run

export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its output goes to $run_dir/logs/<target>.log.
run_target() {
    local target=$1 name corpus seeds pattern
    name=$(basename "$target")
    corpus=$run_dir/corpus/$name
    seeds=$run_dir/seeds/$name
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
        -artifact_prefix="$run_dir/$name-" "$corpus" "$seeds" >"$run_dir/logs/$name.log" 2>&1
}

# Each libFuzzer process keeps one core busy. The pass runs in as many rounds
# as the cores fill whole (at least one), with the targets shared evenly
# among them: 18 targets on 8 cores run 9 at once in 2 rounds instead of 8,
# 8 and 2 in 3, each target keeping at least half a core.
targets=("$sanitize_dir"/bin/fuzz_*)
cores=$(nproc)
rounds=$(( ${#targets[@]} / cores ))
rounds=$(( rounds < 1 ? 1 : rounds ))
width=$(( (${#targets[@]} + rounds - 1) / rounds ))
mkdir -p "$run_dir/logs"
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
        tail -n 60 "$run_dir/logs/$name.log"
    else
        grep -E '^stat::number_of_executed_units' "$run_dir/logs/$name.log" | sed "s/^/== $name /" || true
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
