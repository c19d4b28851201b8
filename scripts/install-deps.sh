#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: apt-get skips what is already installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libmumps-dev libscalapack-openmpi-dev libmetis-dev
    libopenmpi-dev openmpi-bin
    libopenblas-dev liblapack-dev
    libsuitesparse-dev
    nlohmann-json3-dev libeigen3-dev libfftw3-dev
    libmrpt-expr-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libcpp-httplib-dev libssl-dev
    clang libclang-rt-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
