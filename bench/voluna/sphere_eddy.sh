#!/usr/bin/env bash
# The eddy-current benchmark: an aluminium sphere (radius 50 mm, 3.5e7 S/m)
# in a uniform 50 Hz field of peak 1000 A/m inside a 500 mm box of air
# (about 150 000 tetrahedra, made by sphere_eddy.geo on OpenCASCADE's
# solids), solved by "runnex 3d output/Kor qms" with the direct solver and
# one thread, and, in the same run on the same mesh, by GetDP (a-v with
# edge and nodal unknowns, tree gauge, MUMPS LU; sphere_eddy_getdp.pro):
# wall time and peak memory from start to exit, runnex's reading, set-up
# and solve times with MUMPS's analysis, factorisation and solve (GetDP's
# from PETSc's event log), and the dissipated power of both against the
# closed form of the sphere in a uniform AC field. Goal: runnex at most 0.7 of GetDP's wall time and no
# more memory. After an untimed warm-up, runnex, GetDP, GetDP, runnex run
# in turn and the ratios of the summed times are printed.
#   bench/voluna/sphere_eddy.sh [folder] [scale]   (default: build/bench-eddy-sphere, 0.72)
# The mesh is made once per folder (sphere.msh, output/Kor.prbmsh); the
# ladder benchmark reads the same files.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-eddy-sphere}"
scale="${2:-0.72}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 -setnumber scale "$scale" "$root/bench/voluna/sphere_eddy.geo" -o "$folder/sphere.msh" \
        > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/sphere.msh" "$folder/output/Kor.prbmsh"
fi
cat > "$folder/output/Kor.json" <<'JSON'
{"title": "eddy-current sphere", "Unit": "mm", "ProblemType": "qms", "Frequency": 50,
 "Domain": {"num": 2, "items": [
   {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
 "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": 3.5e7}]},
 "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
         "Boundary Condition": {"num": 0, "items": []},
         "Source": {"num": 2, "items": [
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 1}},
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}}
JSON
cat > "$folder/output/postprocessing.json" <<'JSON'
{"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]}}
JSON
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
peak_mb() { grep -E "Maximum resident" "$1" | awk '{ printf "%.0f", $NF / 1024 }'; }
run_runnex() {  # label
    (cd "$folder" && /usr/bin/time -v "$bin/runnex" --verbose 3d output/Kor qms > "runnex_$1.log" 2> "runnex_$1_time.log")
}
have_getdp=0
if command -v getdp > /dev/null; then
    have_getdp=1
    [ -f "$folder/sphere_getdp.msh" ] ||
        python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/sphere.msh" "$folder/sphere_getdp.msh"
    # GetDP writes its files beside the problem file: a copy in the folder.
    cp "$root/bench/voluna/sphere_eddy_getdp.pro" "$folder/"
fi
run_getdp() {  # label
    (cd "$folder" && /usr/bin/time -v getdp sphere_eddy_getdp.pro -msh sphere_getdp.msh -solve MagDyn_av \
        -pos Power -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps -log_view \
        > "getdp_$1.log" 2> "getdp_$1_time.log")
}
run_runnex warmup
declare -A wall=([runnex]=0 [getdp]=0) peak=([runnex]=0 [getdp]=0)
n=0
order="runnex getdp getdp runnex"
[ "$have_getdp" = 1 ] || order="runnex runnex"
for who in $order; do
    n=$((n + 1))
    "run_$who" "$n"
    w=$(wall_seconds "$folder/${who}_${n}_time.log")
    wall[$who]=$(python3 -c "print(${wall[$who]} + $w)")
    p=$(peak_mb "$folder/${who}_${n}_time.log")
    [ "$p" -gt "${peak[$who]}" ] && peak[$who]=$p
    echo "== $who (run $n): $w s, peak $p MB"
    if [ "$who" = runnex ]; then
        grep -E "Total duration|Time Cost|num_dofs|n_tetras" "$folder/runnex_$n.log" | sed 's/^/   /'
        grep -E "Elapsed time in (analysis|factorization|solve) driver" "$folder/runnex_$n.log" | sed 's/^/   /' || true
    else
        grep -E "Dofs" "$folder/getdp_$n.log" | sed 's/^/   /' || true
        # PETSc's event log: MUMPS's analysis, factorisation and solve (seconds).
        awk '$1 ~ /^(MatLUFactorSym|MatLUFactorNum|MatSolve)$/ { print "   " $1 " " $4 " s" }' \
            "$folder/getdp_$n.log"
        grep -E "^Info *: \(Wall" "$folder/getdp_$n.log" | tail -1 | sed 's/^/   /' || true
    fi
done
power_runnex=$(tail -1 "$folder/output/table_Total_OhmLoss_POST1.txt" | awk '{print $NF}')
power_getdp=""
[ "$have_getdp" = 1 ] && power_getdp=$(grep -E '^0 ' "$folder/getdp_2.log" | tr -s ' ' | cut -d' ' -f2)
python3 - "${wall[runnex]}" "${wall[getdp]}" "${peak[runnex]}" "${peak[getdp]}" "$power_runnex" "$power_getdp" <<'PY'
import cmath, math, sys
wr, wg, pr, pg = (float(v) for v in sys.argv[1:5])
runnex_power = float(sys.argv[5])
# The sphere in a uniform AC field: inside A_phi = C j1(k r) sin(theta), k = (1 - j) / delta,
# C = 3 B0 / (2 k j0(k a)); P = sigma omega^2 |C|^2 (4 pi / 3) * int_0^a |j1(k r)|^2 r^2 dr.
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
print(f"closed form {P:.6g} W (a / delta = {a / delta:.2f}); runnex {runnex_power:.6g} W ({runnex_power / P - 1:+.2%})")
if sys.argv[6]:
    g = float(sys.argv[6])
    print(f"GetDP {g:.6g} W ({g / P - 1:+.2%})")
    print(f"runnex / GetDP: wall {wr / wg:.3f} (summed {wr:.2f} s and {wg:.2f} s; goal at most 0.7), "
          f"peak memory {pr / pg:.3f} ({pr:.0f} MB and {pg:.0f} MB; goal at most 1)")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
