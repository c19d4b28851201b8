#!/usr/bin/env bash
# Configures and builds everything, runs the solver side's self-check, then
# solves each example problem with runnex in a fresh run folder and prints
# its stored energy (the torque or the circuit current of the two examples
# that print none) and where its VTK file is. It fails when an example
# fails or its figure is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh

configure_release_build
cmake --build "$release_dir" -j "$(nproc)"
build/bin/solver-selfcheck

# name, problem code and dimension of each example under examples/
examples=(
    "capacitor es 2d"
    "magnetic_circuit ms 2d"
    "permanent_magnet ms 2d"
    "rotating_magnet ms 2d"
    "eddy_brake qmst 2d"
    "eddy_slab qmst 2d"
    "rl_circuit ms 2d"
    "induction_heating mp-qms-hcs 2d"
    "busbar3d ms 3d"
)

runs="$PWD/build/example-runs"
runnex="$PWD/build/bin/runnex"
failed=0
summary=()
for entry in "${examples[@]}"; do
    read -r name code dimension <<<"$entry"
    folder="$runs/$name"
    rm -rf "$folder"
    mkdir -p "$folder"
    cp -r "examples/$name/output" "$folder/"
    echo "=== $name: runnex $dimension output/Kor $code (in $folder)"
    status=0
    (cd "$folder" && "$runnex" "$dimension" output/Kor "$code") >"$folder/runnex.log" 2>&1 || status=$?
    # Stored energy of one solve: the per-domain energy lines (" energy in
    # ... = W J/m" in 2-D, "   <domain> <material>: energy = W J" in 3-D)
    # come in one block per solve before the marker. A transient prints a
    # block per time level (the last is its final state); a coupled chain
    # prints its magnetic stage first and its heat stage's "energy" after.
    # A progress text without its newline may come first on a line.
    pick=last
    case "$code" in mp-*) pick=first ;; esac
    energy=$(awk -v pick="$pick" '/The solving process is done\./ { exit }
                  / energy in .* J\/m$/ || /^   .*: energy = .* J$/ {
                      if (!inside) { blocks++; sum = 0 }
                      inside = 1; sum += $(NF - 1); unit = $NF
                      if (blocks == 1) first = sum
                      next }
                  { inside = 0 }
                  END { if (blocks) printf "%.6e %s", pick == "first" ? first : sum, unit }' "$folder/runnex.log")
    # The summary's figure: the stored energy, or, for the two examples
    # whose roads print none (the rotor sweep and the circuit transient),
    # the figure they are checked by.
    case "$name" in
        capacitor | magnetic_circuit | permanent_magnet)
            what="stored energy of the solve (no closed form here; the sum of the domains' energies)" ;;
        eddy_brake | eddy_slab) what="stored energy at the last time level" ;;
        induction_heating) what="magnetic stored energy of the qms stage" ;;
        rotating_magnet)
            what="torque at 0 deg (the sweep prints no stored energy; pi a^2 M B0 = 125.6637 Nm/m)"
            energy=$(awk 'NR > 2 && NF == 2 && $1 + 0 == 0 { printf "%.4f Nm/m", 2 * $2 }' \
                "$folder/output/table_torque.txt" 2>/dev/null) ;;
        rl_circuit)
            what="circuit current at 5 tau (the transient prints no stored energy; (V/R)(1 - e^-5) = 0.993262 A)"
            energy=$(awk 'NR - 3 == 100 { printf "%.6f A", $2 }' "$folder/output/table_Circuit_Current.txt" 2>/dev/null) ;;
        *) what="stored energy" ;;
    esac
    vtk=$(find "$folder" -name '*.vtk' ! -name '*_Outline2D.vtk' ! -name '*_Outline3D.vtk' | sort | head -n 1)
    if [ "$status" -ne 0 ]; then
        failed=1
        summary+=("$name: FAILED (exit $status), see $folder/runnex.log")
        tail -n 5 "$folder/runnex.log"
        continue
    fi
    if [ -z "$energy" ]; then
        failed=1
        summary+=("$name: FAILED, its $what is missing from $folder")
        continue
    fi
    no_vtk="none written by this problem type"
    summary+=("$name: $what $energy; VTK file ${vtk:-$no_vtk}")
    if [ "$name" = rotating_magnet ]; then
        # The half model's torque per step (table_torque.txt) doubled, beside
        # the cylinder's pi a^2 M B0 cos(theta) (a = 10 mm, M = 8e5 A/m, B0 = 0.5 T).
        echo "=== rotating_magnet: torque per step"
        awk 'NR > 2 && NF == 2 {
                pi = 3.141592653589793; t = 2 * $2; c = pi * 1e-4 * 8e5 * 0.5 * cos($1 * pi / 180)
                printf "  %6.1f deg  torque %10.4f Nm/m   pi a^2 M B0 cos = %10.4f Nm/m\n", $1, t, c }' \
            "$folder/output/table_torque.txt"
    fi
    if [ "$name" = eddy_brake ]; then
        # The last step's torque (torque_at_EachStep.txt) beside the braking
        # torque -pi sigma Omega B0^2 a^4 / 4 of a copper cylinder (a = 10 mm,
        # sigma = 5.8e7 S/m) turning at 10 rad/s in 1 T.
        echo "=== eddy_brake: steady torque"
        awk 'NF == 2 { t = $1; torque = $2 }
             END {
                pi = 3.141592653589793; exact = -pi * 5.8e7 * 10 * 1 * 1e-8 / 4
                printf "  t = %.4f s  torque %.4f Nm/m   -pi sigma Omega B0^2 a^4/4 = %.4f Nm/m   (%+.2f %%)\n",
                    t, torque, exact, 100 * (torque - exact) / exact }' "$folder/output/torque_at_EachStep.txt"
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
    if [ "$name" = induction_heating ]; then
        # The centre temperature (node 0 of the heat stage's Korhcs.korres)
        # beside T_amb + q a/(2h) + q a^2/(4k), q = J^2/(2 sigma), J = I/(pi a^2)
        # (a = 10 mm, I = 1 kA peak, sigma = 1.4e6 S/m, k = 16 W/(m K), h = 1000 W/(m^2 K)).
        echo "=== induction_heating: centre temperature"
        awk -v a=0.01 -v I=1000 -v sigma=1.4e6 -v k=16 -v h=1000 -v ambient=293.15 '
            /^NODAL_REAL/ { block = 1; next }
            block && $1 == "0" { centre = $2; block = 0 }
            END {
                pi = 3.141592653589793; J = I / (pi * a * a); q = J * J / (2 * sigma)
                exact = ambient + q * a / (2 * h) + q * a * a / (4 * k)
                printf "  centre %.3f K   T_amb + q a/(2h) + q a^2/(4k) = %.3f K   (rise %+.3f %%)\n",
                    centre, exact, 100 * (centre - exact) / (exact - ambient) }' \
            "$folder/output/Korhcs.korres"
    fi
    if [ "$name" = busbar3d ]; then
        # The 40 mm segment's energy per metre beside the double sine series
        # of the bar's cross-section in its 60 mm box (1 A/mm^2, A = 0 outside).
        echo "=== busbar3d: energy per metre"
        awk -v w="${energy%% *}" 'BEGIN {
                pi = 3.141592653589793; mu0 = 4e-7 * pi; L = 0.06; a = 0.025; b = 0.035; J = 1e6
                for (m = 1; m <= 801; m += 2) s[m] = L / (m * pi) * (cos(m * pi * a / L) - cos(m * pi * b / L))
                for (m = 1; m <= 801; m += 2) for (n = 1; n <= 801; n += 2) {
                    c = 4 * J / (L * L) * s[m] * s[n]; k = (m * pi / L) ^ 2 + (n * pi / L) ^ 2
                    exact += 0.5 * mu0 * c * c / k * L * L / 4 }
                printf "  %.6e J/m   series %.6e J/m   (%+.2f %%)\n", w / 0.04, exact, 100 * (w / 0.04 - exact) / exact }'
        # The "energy" request's table: its value is the last number.
        awk '{ v = $NF } END { printf "  post-processing energy %s J (table_energy_POST1.txt)\n", v }' \
            "$folder/output/table_energy_POST1.txt"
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
