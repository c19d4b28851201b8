#!/usr/bin/env bash
# The nonlinear magnetostatic benchmark: the C-core of nonlinear_ccore.geo
# (about 143 000 tetrahedra) with 2400 ampere-turns through its window, by
# "runnex 3d output/Kor ms" with the direct solver and one thread: once
# with a linear iron (mu_r 1000) and once with a saturable iron (B-H curve
# B = mu0 H + 1.2 (2 / pi) atan(H / 500), initial mu_r about 1200). Prints
# the wall time and peak memory of each run from start to exit, the
# linear run's phases, and the nonlinear run's passes with their times.
#   bench/voluna/nonlinear_ccore.sh [folder]   (default: build/bench-ccore)
# The mesh is made once per folder. BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-ccore}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/nonlinear_ccore.geo" -o "$folder/ccore.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/ccore.msh" "$folder/output/Kor.prbmsh"
fi
curve() {
    python3 - <<'PY'
import math
mu0 = 4e-7 * math.pi
hs = [0, 50, 100, 200, 300, 400, 500, 600, 800, 1000, 1200, 1500, 2000, 3000, 5000, 1e4, 2e4, 5e4, 1e5, 1e6]
bs = [mu0 * h + 1.2 * 2 / math.pi * math.atan(h / 500) for h in hs]
print('{"bh_curve": {"num": %d, "H": [%s], "B": [%s]}}'
      % (len(hs), ", ".join(repr(float(h)) for h in hs), ", ".join(repr(b) for b in bs)))
PY
}
problem() { # $1: the iron's "mu_r" entry
    cat <<JSON
{"title": "ccore", "Unit": "mm", "ProblemType": "ms",
 "Domain": {"num": 4, "items": [
   {"id": 1, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "window bar", "materialID": 3, "is_force": false, "is_eddycurrent": false},
   {"id": 3, "name": "return bar", "materialID": 3, "is_force": false, "is_eddycurrent": false},
   {"id": 4, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                  {"name": "iron", "id": 2, "mu_r": $1},
                                  {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
 "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
   "Boundary Condition": {"num": 1, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
   "Source": {"num": 2, "items": [
     {"CurrentDensity": {"name": "window", "value": [0, 0, 3e6], "v_type": "vector const", "geo_type": "d", "geo_id": 2}},
     {"CurrentDensity": {"name": "return", "value": [0, 0, -3e6], "v_type": "vector const", "geo_type": "d", "geo_id": 3}}]}}}
JSON
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -m1 "Element" "$folder/output/Kor.prbmsh"
problem 1000.0 > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor ms > linear.log 2> linear_time.log)
echo "linear:"; grep -E "Elapsed|Maximum resident" "$folder/linear_time.log"
grep -E "Total duration|Elapsed time|energy =|num_dofs|Time \(mumps" "$folder/linear.log" || true
problem "$(curve)" > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor ms > nonlinear.log 2> nonlinear_time.log)
echo "nonlinear:"; grep -E "Elapsed|Maximum resident" "$folder/nonlinear_time.log"
grep -E "Total duration|Elapsed time|energy =|num_dofs|Time \(mumps|Newton pass|Nonlinear solve:|maxB" "$folder/nonlinear.log" || true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
