#!/usr/bin/env bash
# Configures, builds and runs every test.
#   scripts/test.sh              the release build (gcc) in build/, the plain
#                                configuration that scripts/run.sh builds
#   scripts/test.sh --sanitize   the instrumented build in build-asan/: clang
#                                with AddressSanitizer (leaks included) and
#                                UBSan; it also builds the fuzz targets that
#                                scripts/fuzz.sh runs
# After either, --build-only configures and builds without running a test;
# --test-only runs the tests of the tree built before; arguments after "--"
# go to CTest (a selection such as -L or -LE). Both trees run the
# short cases of a suite in one process (OMBRELIX_GROUP_TESTS, on by
# default). The release tree compiles every unit alone, as a user's does;
# the instrumented one compiles the units in batches (OMBRELIX_UNITY_TESTS,
# OMBRELIX_UNITY_LIBRARIES), which the release tree proves need nothing
# of one another.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

build_dir=$release_dir
do_build=1
do_test=1
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) build_dir=$sanitize_dir ;;
        --build-only) do_test=0 ;;
        --test-only) do_build=0 ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "usage: scripts/test.sh [--sanitize] [--build-only | --test-only] [-- <ctest arguments>]" >&2; exit 2 ;;
    esac
    shift
done

jobs=$(nproc)
# Every test program finishes in about a second; the limit only stops a hung
# test (MPI start-up included). Instrumented programs run several times slower.
test_timeout=120
if [ "$build_dir" = "$sanitize_dir" ]; then
    if [ "$do_build" = 1 ]; then
        configure_sanitize_build -DOMBRELIX_UNITY_TESTS=ON -DOMBRELIX_UNITY_LIBRARIES=ON
        cmake --build "$build_dir" -j "$(sanitize_build_jobs)"
    fi
    # Leaks are errors. The suppression file lists only what frees nothing
    # by design (records whose callers share their arrays) and leaks inside
    # outside libraries. LeakSanitizer's record of dynamic TLS blocks (its
    # __tls_get_addr interception) held a block at a bogus address in runs
    # of four ranks over Open MPI's shared memory, and its tracer crashed
    # on it; without it no dynamic TLS is scanned, so an object held only
    # there would count as a leak (none is).
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    test_timeout=600
elif [ "$do_build" = 1 ]; then
    configure_release_build
    cmake --build "$build_dir" -j "$jobs"
fi
if [ "$do_test" = 1 ]; then
    # ctest starts the costliest tests first, by the timings of earlier runs
    # in the tree. A fresh tree has none and would start the longest tests
    # last: seed it with the timings of a run of the whole suite in a tree
    # of its kind (the instrumented programs' costs differ in order too).
    cost_file=$build_dir/Testing/Temporary/CTestCostData.txt
    seed=scripts/test-costs.txt
    if [ "$build_dir" = "$sanitize_dir" ]; then
        seed=scripts/test-costs-sanitize.txt
    fi
    if [ ! -f "$cost_file" ]; then
        mkdir -p "$(dirname "$cost_file")"
        cp "$seed" "$cost_file"
    fi
    # A configuration that lost its tests fails instead of passing empty.
    ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --no-tests=error --timeout "$test_timeout" "${ctest_args[@]}"
fi
