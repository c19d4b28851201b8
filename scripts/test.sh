#!/usr/bin/env bash
# Configures, builds and runs every test.
#   scripts/test.sh              Release-with-debug-info build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

# Share compiled objects between clones: ccache keys on paths relative to
# the source root and ignores the working folder, so a fresh clone in
# another folder reuses what any clone compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
build_jobs=$jobs
# Every test program finishes in about a second; the limit only stops a hung
# test (MPI start-up included). Instrumented programs run several times slower.
test_timeout=120
if [ "${1:-}" = "--sanitize" ]; then
    build_dir=build-asan
    # Instrumented units need up to 3 GB (the Eigen-heavy ones; the
    # expression library's one unit 1.7 GB) and most about 1 GB: allow one
    # job per 1.5 GB of memory beyond 8 GB, at least 2, at most one a core.
    mem_gb=$(awk '/^MemTotal:/ {print int($2 / 1048576)}' /proc/meminfo)
    mem_jobs=$(( (mem_gb - 8) * 2 / 3 ))
    build_jobs=$(( mem_jobs < 2 ? 2 : mem_jobs ))
    build_jobs=$(( build_jobs > jobs ? jobs : build_jobs ))
    # Line tables (-g1) give the sanitizers' stack traces their files, lines
    # and inlined frames; full debug information cost a quarter more time.
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DOMBRELIX_SANITIZE=ON -DOMBRELIX_BUILD_BENCHMARKS=OFF
    # Leaks are errors. The suppression file lists only what frees nothing
    # by design (records whose callers share their arrays) and leaks inside
    # outside libraries.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    test_timeout=600
else
    build_dir=build
    cmake -S . -B "$build_dir" -G Ninja
fi
cmake --build "$build_dir" -j "$build_jobs"
# A configuration that lost its tests fails instead of passing empty.
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --no-tests=error --timeout "$test_timeout"
