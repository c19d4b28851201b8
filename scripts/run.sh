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
    "rotating_magnet ms"
    "eddy_slab qmst"
    "rl_circuit ms"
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
    if [ "$name" = rotating_magnet ]; then
        # The half model's torque per step (table_torque.txt) doubled, beside
        # the cylinder's pi a^2 M B0 cos(theta) (a = 10 mm, M = 8e5 A/m, B0 = 0.5 T).
        echo "=== rotating_magnet: torque per step"
        awk 'NR > 2 && NF == 2 {
                pi = 3.141592653589793; t = 2 * $2; c = pi * 1e-4 * 8e5 * 0.5 * cos($1 * pi / 180)
                printf "  %6.1f deg  torque %10.4f Nm/m   pi a^2 M B0 cos = %10.4f Nm/m\n", $1, t, c }' \
            "$folder/output/table_torque.txt"
    fi
    if [ "$name" = eddy_slab ]; then
        # A at the slab's surface (node 32) at t = tau and 2 tau (levels 50 and
        # 100 of Kor0.korres) beside the series of the field step into a slab
        # (a = 10 mm, w = 2.5 mm, sigma = 1e7 S/m, J = 1e6 A/m^2).
        echo "=== eddy_slab: surface potential"
        awk -v a=0.01 -v w=0.0025 -v sigma=1e7 -v J=1e6 '
            /^LABEL/ { label = $2; next }
            (label == 50 || label == 100) && /^[0-9]/ {
                for (i = 1; i + 1 <= NF; i += 2) if ($i == 32) value[label] = $(i + 1) }
            END {
                pi = 3.141592653589793; mu0 = 4e-7 * pi
                for (n = 1; n <= 2; ++n) {
                    sum = 0
                    for (k = 0; k < 200; ++k) { m = 2 * k + 1; sum += exp(-m * m * n) / (m * m) }
                    exact = mu0 * J * w * a * (1 - 8 / (pi * pi) * sum)
                    printf "  t = %d tau: surface A %.6e Wb/m   series %.6e Wb/m   (%+.2f %%)\n",
                        n, value[50 * n], exact, 100 * (value[50 * n] - exact) / exact }
            }' "$folder/output/Kor0.korres"
    fi
    if [ "$name" = rl_circuit ]; then
        # Rows 20, 40 and 100 of the current table are t = tau, 2 tau and
        # 5 tau (dt = tau/20), beside (V/R)(1 - exp(-t/tau)), V/R = 1 A.
        echo "=== rl_circuit: current of the coax's circuit"
        awk 'NR > 2 && (NR - 3 == 20 || NR - 3 == 40 || NR - 3 == 100) {
                printf "  %3d tau/20  t = %.6f s  i = %.6f A   (V/R)(1 - e^(-t/tau)) = %.6f A\n",
                    NR - 3, $1, $2, 1 - exp(-(NR - 3) / 20) }' \
            "$folder/output/table_Circuit_Current.txt"
    fi
done

echo
echo "=== examples"
printf '%s\n' "${summary[@]}"
exit "$failed"
