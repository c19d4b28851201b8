#!/usr/bin/env bash
# The eddy-current benchmark's sphere (aluminium, radius 50 mm, 3.5e7 S/m,
# uniform 50 Hz field of peak 1000 A/m) with a boundary-element exterior:
# "runnex 3d output/Kor bemmd" (t-phi) on the sphere in an air shell out to
# 60 mm whose outer surface is the open boundary (sphere_eddy_bem.geo), and,
# in the same run, "runnex 3d output/Kor qms" on sphere_eddy.sh's box mesh
# (the sphere in a 500 mm box, sphere_eddy.geo, same sizes near and inside
# the sphere). Direct solver, one thread. Per road the wall time and peak
# memory from start to exit (the larger of two runs, after an untimed
# warm-up of each), the unknowns, the time to the coupling operator R, and
# the losses: the box's time-averaged "Total_OhmLoss" and the loss the
# bemmd solve prints at phase 0 (its energies are integrated at that
# instant), each beside the closed form's time average.
#   bench/voluna/sphere_eddy_bem.sh [folder] [scale]   (default: build/bench-eddy-sphere-bem, 0.72)
# The meshes are made once per folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-eddy-sphere-bem}"
scale="${2:-0.72}"
mkdir -p "$folder/bem/output" "$folder/box/output"
mesh() {  # geo, road
    if [ ! -f "$folder/$2/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 -setnumber scale "$scale" "$root/bench/voluna/$1" -o "$folder/$2/mesh.msh" \
            > "$folder/$2/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/$2/mesh.msh" "$folder/$2/output/Kor.prbmsh"
    fi
}
mesh sphere_eddy_bem.geo bem
mesh sphere_eddy.geo box
problem() {  # code, formulation, conditions
    cat <<JSON
{"title": "eddy-current sphere", "Unit": "mm", "ProblemType": "$1", "Frequency": 50,
 "Domain": {"num": 2, "items": [
   {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
 "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": 3.5e7}]},
 "$1": {"Problem Description": {"Formulation": "$2", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
         "Boundary Condition": $3,
         "Source": {"num": 2, "items": [
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 1}},
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}}
JSON
}
problem bemmd dual '{"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]}' \
    > "$folder/bem/output/Kor.json"
problem qms primal '{"num": 0, "items": []}' > "$folder/box/output/Kor.json"
cat > "$folder/box/output/postprocessing.json" <<'JSON'
{"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]}}
JSON
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
peak_mb() { grep -E "Maximum resident" "$1" | awk '{ printf "%.0f", $NF / 1024 }'; }
run() {  # road, code, label
    (cd "$folder/$1" && /usr/bin/time -v "$bin/runnex" --verbose 3d output/Kor "$2" > "run_$3.log" 2> "time_$3.log")
}
declare -A code=([bem]=bemmd [box]=qms) wall=([bem]=0 [box]=0) peak=([bem]=0 [box]=0) loss=()
for road in bem box; do
    run "$road" "${code[$road]}" warmup
done
n=0
for road in bem box box bem; do
    n=$((n + 1))
    run "$road" "${code[$road]}" "$n"
    w=$(wall_seconds "$folder/$road/time_$n.log")
    p=$(peak_mb "$folder/$road/time_$n.log")
    python3 -c "import sys; sys.exit(0 if $w > ${wall[$road]} else 1)" && wall[$road]=$w
    [ "$p" -gt "${peak[$road]}" ] && peak[$road]=$p
    if [ "$road" = bem ]; then
        loss[$road]=$(sed -n 's/.*sphere aluminium: esloss = \([^ ]*\) W.*/\1/p' "$folder/$road/run_$n.log" | tail -1)
    else
        loss[$road]=$(tail -1 "$folder/box/output/table_Total_OhmLoss_POST1.txt" | awk '{print $NF}')
    fi
    echo "== ${code[$road]} (run $n): $w s, peak $p MB, loss ${loss[$road]} W"
    grep -E "Number of Dofs for bem system|num_dofs|dim=|Time cost in building matrix R|Time Cost" \
        "$folder/$road/run_$n.log" | sed 's/^/   /' || true
    grep -E "Elapsed time in (analysis|factorization|solve) driver" "$folder/$road/run_$n.log" | sed 's/^/   /' || true
done
python3 - "${wall[bem]}" "${wall[box]}" "${peak[bem]}" "${peak[box]}" "${loss[bem]}" "${loss[box]}" <<'PY'
import cmath, math, sys
wb, wx, pb, px, lb, lx = (float(v) for v in sys.argv[1:7])
# The sphere in a uniform AC field (as sphere_eddy.sh): the time-averaged loss.
a, sigma, f, h0 = 0.05, 3.5e7, 50.0, 1000.0
mu0 = 4e-7 * math.pi
w = 2 * math.pi * f
delta = math.sqrt(2 / (w * mu0 * sigma))
k = (1 - 1j) / delta
j0 = lambda z: cmath.sin(z) / z
j1 = lambda z: cmath.sin(z) / z ** 2 - cmath.cos(z) / z
C = 3 * mu0 * h0 / (2 * k * j0(k * a))
n = 4000
s = sum((4 if i % 2 else 2) * abs(j1(k * a * i / n)) ** 2 * (a * i / n) ** 2 for i in range(1, n))
s += abs(j1(k * a)) ** 2 * a * a
P = 0.5 * sigma * w * w * abs(C) ** 2 * (8 * math.pi / 3) * s * a / n / 3
print(f"closed form {P:.6g} W; box {lx:.6g} W ({lx / P - 1:+.2%}); bemmd at phase 0 {lb:.6g} W")
print(f"bemmd / box: wall {wb / wx:.3f} ({wb:.2f} s and {wx:.2f} s), peak memory {pb / px:.3f} "
      f"({pb:.0f} MB and {px:.0f} MB)")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
