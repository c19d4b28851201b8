#!/usr/bin/env bash
# Builds every fuzz target under fuzz/ with clang (libFuzzer, AddressSanitizer
# and UBSan) in build-fuzz/ and runs each for N seconds (default 60) from its
# seed corpus in fuzz/corpus/<target>/. A crash makes the script fail.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

# Share compiled objects between clones, as the other scripts do.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

seconds=${1:-60}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$(nproc)"

export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in build-fuzz/bin/fuzz_*; do
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$corpus/"
    fi
    echo "== $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" "$corpus"
done
