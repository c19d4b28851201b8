#!/usr/bin/env bash
# The linear transient-magnetics benchmark: the coaxial segment of
# coax_transient.geo (the magnetostatic benchmark's mesh, about 121 000
# tetrahedra) driven by J(t) = 1 A/mm^2 sin(2 pi 5 kHz t) in the core, the
# copper shell conducting (skin depth 0.93 mm against its 1 mm), both
# shorted by the end caps (n x A = 0 and the grounded potential on the
# outer surface): 100 backward-Euler steps of 10 us (five periods) by
# "runnex 3d output/Kor qmst" with the direct solver and one thread (the
# core carries its current as a conductor without eddy currents, as GetDP's
# impressed js in a non-conducting core).
# Prints the wall time and peak memory from start to exit, the first step's
# time, the largest and the mean of the later steps (each after the first
# at most 10 % of the first: the step matrix is factorised once), the
# whole stepping against the first step (at most 12 times), and MUMPS's
# factor size from the log when it prints one.
#   bench/voluna/coax_transient.sh [folder]   (default: build/bench-coax-transient)
# The mesh is made once per folder (BENCH_CLSCALE, when set, scales gmsh's sizes: a coarse smoke
# run). BENCH_BIN names the programs' folder.
# For scale, GetDP on the same mesh with the same dt, backward Euler and
# 100 steps (coax_transient_getdp.pro), when it is installed and
# BENCH_GETDP is not 0 (it generates and factorises every step: 813 s of
# processor time at a load of 35, against runnex's 75 s wall).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-coax-transient}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    (cd "$root/bench/voluna" && gmsh -3 -format msh2 ${BENCH_CLSCALE:+-clscale "$BENCH_CLSCALE"} coax_transient.geo -o "$folder/coax.msh" > "$folder/gmsh.log")
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/coax.msh" "$folder/output/Kor.prbmsh"
fi
cat > "$folder/output/Kor.json" <<'JSON'
{"title": "coax", "Unit": "mm", "ProblemType": "qmst", "Frequency": 5000,
 "Domain": {"num": 3, "items": [
   {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
   {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
 "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                  {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
 "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
     "time": {"apply": true, "dt": 1e-5, "steps": 100, "initial value": 0}}},
   "Boundary Condition": {"num": 2, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}},
     {"floating": {"geo_type": "p", "geo_id": 1, "name": "caps", "v_type": "scalar const", "value": 0.0}}]},
   "Source": {"num": 1, "items": [
     {"CurrentDensity": {"name": "core", "value": ["0", "0", "1e6*sin(31415.926535897932*t)"],
      "v_type": "vector expression", "geo_type": "d", "geo_id": 1}}]}}}
JSON
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor qmst > runnex.log 2> runnex_time.log)
grep -E "Elapsed|Maximum resident" "$folder/runnex_time.log"
grep -E "Total duration|num_dofs" "$folder/runnex.log" || true
grep -iE "entries in factors|INFOG\((9|29)\)" "$folder/runnex.log" | head -5 || true
# The steps' times: the first (its factorisation) against the others.
awk '/^ time step [0-9]+:/ { t = $4 + 0; n++; sum += t; if (n == 1) first = t; else if (t > later) later = t }
     END { if (n == 0) { print "no step times in the log"; exit }
           printf "steps: %d, first %.4f s, largest later %.4f s (%.1f %% of the first), mean later %.4f s\n",
                  n, first, later, 100 * later / first, (n > 1 ? (sum - first) / (n - 1) : 0)
           printf "all steps: %.4f s = %.2f first steps\n", sum, sum / first }' "$folder/runnex.log"
if [ "${BENCH_GETDP:-1}" != 0 ] && command -v getdp > /dev/null; then
    python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/coax.msh" "$folder/coax_getdp.msh"
    cp "$root/bench/voluna/coax_transient_getdp.pro" "$folder/"
    (cd "$folder" && /usr/bin/time -v getdp coax_transient_getdp.pro -msh coax_getdp.msh -solve MagDyn_a \
        -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > getdp.log 2> getdp_time.log)
    echo "GetDP:"
    grep -E "Elapsed|Maximum resident|User time|System time" "$folder/getdp_time.log"
    grep -E "Dofs" "$folder/getdp.log" | tail -1 || true
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
