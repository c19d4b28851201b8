#!/usr/bin/env bash
# Configures and builds everything, then runs the solver side's self-check.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
build/bin/solver-selfcheck
