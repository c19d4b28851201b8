#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: apt-get skips what is already installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    libmumps-dev libscalapack-openmpi-dev libmetis-dev
    libopenmpi-dev openmpi-bin
    libopenblas-dev liblapack-dev
    libsuitesparse-dev
    nlohmann-json3-dev libeigen3-dev libspectra-dev libfftw3-dev
    libmrpt-expr-dev
    libgtest-dev libgmock-dev libbenchmark-dev python3-vtk9
    libvtk9-dev
    libcpp-httplib-dev libssl-dev libsqlite3-dev libminizip-dev libcurl4-openssl-dev
    libsecret-1-dev dbus-daemon gnome-keyring libglib2.0-bin
    wrk
    clang libclang-rt-dev clang-format
    gmsh libgmsh-dev time
    qtbase5-dev
    libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
    libocct-visualization-dev libocct-data-exchange-dev libocct-ocaf-dev
    rapidjson-dev
    curl jq procps openssl
    nodejs chromium fonts-wqy-microhei
    libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
    xvfb xauth x11-apps xdotool libgl1-mesa-dri python3
    universal-ctags
)

# gnome-keyring, dbus-daemon and gdbus: the AI key tests run a Secret Service
# on a private session bus.
# xdotool: the shell's smoke test destroys its window from outside.
# universal-ctags: scripts/unity-clashes.py reads the batched units with it.
# clang-format: scripts/check-format.sh checks the layout of the C++ files.
# libocct-visualization-dev: Debian ships NCollection_AliasedArray.hxx, which
# the modelling headers include, in that package only.

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

# Another install (unattended upgrades, a second job) may hold the dpkg lock
# for a while: wait for it up to 10 minutes instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=600)

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -q
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${packages[@]}"

# The machine's Node.js may come with its own npm (a package that conflicts
# with Debian's npm); take Debian's only when there is none.
if ! command -v npm >/dev/null 2>&1; then
    "${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -q --no-install-recommends npm
fi

# The front end's npm packages, exactly as the lock file pins them. The
# browser tests use Debian's chromium: no package downloads a browser.
repo=$(cd "$(dirname "$0")/.." && pwd)
(cd "$repo/frontend" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
    npm ci --no-audit --no-fund --cache "${OMBRELIX_NPM_CACHE:-$HOME/.cache/ombrelix-npm}")
