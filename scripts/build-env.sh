# Sourced by scripts/test.sh and scripts/fuzz.sh, from the repository root:
# the shared compiler cache and the instrumented build's configuration.

# Share compiled objects between clones: ccache keys on paths relative to
# the source root and ignores the working folder, so a fresh clone in
# another folder reuses what any clone compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# The release build, build/: the plain configuration that anyone typing
# `cmake -S . -B build -G Ninja` gets, which scripts/run.sh and
# scripts/test.sh share. Every unit compiles on its own there; the batches
# are turned off explicitly, so that a tree configured with them before
# does not keep them. Extra arguments go to CMake.
release_dir=build
configure_release_build() {
    cmake -S . -B "$release_dir" -G Ninja -DOMBRELIX_UNITY_TESTS=OFF -DOMBRELIX_UNITY_LIBRARIES=OFF "$@"
}

# The instrumented build, build-asan/: clang with AddressSanitizer and
# UBSan for the sanitizer tests, and the fuzz targets, whose libraries carry
# libFuzzer's coverage instrumentation as well. Line tables (-g1) give the
# stack traces their files, lines and inlined frames; full debug
# information cost a quarter more time. Extra arguments go to CMake.
sanitize_dir=build-asan
configure_sanitize_build() {
    # CMake cannot change the compiler of a configured tree (one configured
    # with gcc, as it was before): such a tree starts afresh.
    if [ -f "$sanitize_dir/CMakeCache.txt" ] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$sanitize_dir/CMakeCache.txt"; then
        echo "$sanitize_dir/ was configured with another compiler: configuring it afresh"
        rm -rf "$sanitize_dir"
    fi
    cmake -S . -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DOMBRELIX_SANITIZE=ON -DOMBRELIX_FUZZ=ON -DOMBRELIX_BUILD_BENCHMARKS=OFF "$@"
}

# Parallel jobs for the instrumented build. Instrumented units need up to
# 3 GB (the Eigen-heavy ones) and most about 1 GB: one job per 1.5 GB of
# memory beyond 8 GB, at least 2, at most one a core.
sanitize_build_jobs() {
    local mem_gb mem_jobs jobs
    mem_gb=$(awk '/^MemTotal:/ {print int($2 / 1048576)}' /proc/meminfo)
    mem_jobs=$(( (mem_gb - 8) * 2 / 3 ))
    jobs=$(( mem_jobs < 2 ? 2 : mem_jobs ))
    echo $(( jobs > $(nproc) ? $(nproc) : jobs ))
}
