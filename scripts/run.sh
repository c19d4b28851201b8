#!/usr/bin/env bash
# Configures and builds everything, then runs the solver side's self-check.
set -euo pipefail
cd "$(dirname "$0")/.."

# Share compiled objects between clones: ccache keys on paths relative to
# the source root and ignores the working folder, so a fresh clone in
# another folder reuses what any clone compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
build/bin/solver-selfcheck
