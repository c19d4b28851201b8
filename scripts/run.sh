#!/usr/bin/env bash
# Configures and builds everything, runs the solver side's self-check, then
# solves each example problem with runnex in a fresh run folder and prints
# its stored energy and where its VTK file is.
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

# name and problem code of each example under examples/
examples=(
    "capacitor es"
    "magnetic_circuit ms"
    "permanent_magnet ms"
)

runs="$PWD/build/example-runs"
runnex="$PWD/build/bin/runnex"
failed=0
summary=()
for entry in "${examples[@]}"; do
    read -r name code <<<"$entry"
    folder="$runs/$name"
    rm -rf "$folder"
    mkdir -p "$folder"
    cp -r "examples/$name/output" "$folder/"
    echo "=== $name: runnex 2d output/Kor $code (in $folder)"
    status=0
    (cd "$folder" && "$runnex" 2d output/Kor "$code") >"$folder/runnex.log" 2>&1 || status=$?
    # Stored energy: the sum of the per-domain " energy in ... = W J/m" lines.
    energy=$(awk '/^ energy in .* J\/m$/ { sum += $(NF - 1); n++ } END { if (n) printf "%.6e J/m", sum }' \
        "$folder/runnex.log")
    vtk=$(find "$folder" -name '*.vtk' ! -name '*_Outline2D.vtk' | sort | head -n 1)
    if [ "$status" -ne 0 ]; then
        failed=1
        summary+=("$name: FAILED (exit $status), see $folder/runnex.log")
        tail -n 5 "$folder/runnex.log"
        continue
    fi
    summary+=("$name: stored energy ${energy:-not printed}; VTK file ${vtk:-none written by this problem type}")
done

echo
echo "=== examples"
printf '%s\n' "${summary[@]}"
exit "$failed"
