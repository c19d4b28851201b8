#!/usr/bin/env bash
# The nonlinear transient-magnetics benchmark: the C-core of
# nonlinear_ccore.geo (about 143 000 tetrahedra) as a solid iron core
# (2e6 S/m, eddy currents) whose window bars carry J(t) = 3 A/mm^2
# sin(2 pi 50 t) (2400 ampere-turns peak): 50 backward-Euler steps of 1 ms
# by "runnex 3d output/Kor qmst" with the direct solver and one thread, once
# with a linear iron (mu_r 1000) and once on the curve B = mu0 H + 1.2
# (2 / pi) atan(H / 500) (the Newton steps). Prints the wall time and peak
# memory of each run, the linear run's first and later steps, and the
# nonlinear run's Newton passes per step (goal: at most 5 after the first
# step) and its step times, from which a pass's time follows against the
# linear run's first step (goal: at most 1.1 times a linear solve). A pass
# assembles, factorises and solves as the linear first step does; the
# linear later steps only substitute in the kept factors.
#   bench/voluna/nonlinear_ccore_transient.sh [folder]   (default: build/bench-ccore-transient)
# The mesh is made once per folder (BENCH_CLSCALE, when set, scales gmsh's sizes: a coarse smoke
# run). BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-ccore-transient}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 ${BENCH_CLSCALE:+-clscale "$BENCH_CLSCALE"} "$root/bench/voluna/nonlinear_ccore.geo" -o "$folder/ccore.msh" > "$folder/gmsh.log"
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
{"title": "ccore", "Unit": "mm", "ProblemType": "qmst", "Frequency": 50,
 "Domain": {"num": 4, "items": [
   {"id": 1, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": true},
   {"id": 2, "name": "window bar", "materialID": 3, "is_force": false, "is_eddycurrent": false},
   {"id": 3, "name": "return bar", "materialID": 3, "is_force": false, "is_eddycurrent": false},
   {"id": 4, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "iron", "id": 2, "mu_r": $1, "sigma": 2e6},
                                  {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
 "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
     "time": {"apply": true, "dt": 1e-3, "steps": 50, "initial value": 0}}},
   "Boundary Condition": {"num": 1, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
   "Source": {"num": 2, "items": [
     {"CurrentDensity": {"name": "window", "value": ["0", "0", "3e6*sin(314.15926535897932*t)"],
      "v_type": "vector expression", "geo_type": "d", "geo_id": 2}},
     {"CurrentDensity": {"name": "return", "value": ["0", "0", "-3e6*sin(314.15926535897932*t)"],
      "v_type": "vector expression", "geo_type": "d", "geo_id": 3}}]}}}
JSON
}
steps() { # the step times of a log
    awk '/^ time step [0-9]+:/ { t = $4 + 0; n++; sum += t; if (n == 1) first = t; else if (t > later) later = t }
         END { if (n == 0) { print "no step times in the log"; exit }
               printf "steps: %d, first %.4f s, largest later %.4f s, mean later %.4f s, all %.4f s\n",
                      n, first, later, (n > 1 ? (sum - first) / (n - 1) : 0), sum }' "$1"
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -m1 "Element" "$folder/output/Kor.prbmsh"
problem 1000.0 > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor qmst > linear.log 2> linear_time.log)
echo "linear:"; grep -E "Elapsed|Maximum resident" "$folder/linear_time.log"
grep -E "num_dofs" "$folder/linear.log" || true
steps "$folder/linear.log"
problem "$(curve)" > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor qmst > nonlinear.log 2> nonlinear_time.log)
echo "nonlinear:"; grep -E "Elapsed|Maximum resident" "$folder/nonlinear_time.log"
steps "$folder/nonlinear.log"
# Newton passes per step: the "iteration k, error" lines after each
# "nonlinear iteration=1" (one per step; the sine starts at 0, so there is
# no static start), each an assembly, a factorisation and a solve. A step's
# predictor and its correction are substitutions in kept factors, not
# passes: they are counted apart.
awk '/^nonlinear iteration=1/ { if (solves++ > 0) passes[solves - 1] = k; k = 0 }
     /^iteration [0-9]+, error/ { k++ }
     END { passes[solves] = k; most = 0; sum = 0
           for (i = 2; i <= solves; i++) { sum += passes[i]; if (passes[i] > most) most = passes[i] }
           printf "Newton solves: %d; passes of the first %d, after it at most %d, mean %.2f\n",
                  solves, passes[1], most, (solves > 1 ? sum / (solves - 1) : 0)
           printf "passes per step:"; for (i = 1; i <= solves; i++) printf " %d", passes[i]; printf "\n" }' "$folder/nonlinear.log"
echo "substitutions in kept factors: $(grep -c '^ predictor (kept factors)' "$folder/nonlinear.log" || true) predictors," \
     "$(grep -c '^ correction after iteration' "$folder/nonlinear.log" || true) corrections;" \
     "line-search assemblies: $(grep -c 'Line Search - iteration\|line search - iteration' "$folder/nonlinear.log" || true)"
# The errors of every pass of the steps over 5 passes (sum dx^2 / sum x^2,
# the line searches' first ratios |s(1) / s(0)| before them).
awk '/Calculating the [0-9]+ th Time Step/ { step = $4 }
     /Secant Line Search - initial|Bracketed line search - initial/ { ratio = ratio sprintf(" %.2g", $NF) }
     /^ predictor \(kept factors\)/ { line = line sprintf(" [predictor %.2e%s]", $NF, ratio == "" ? "" : " (searched" ratio ")"); ratio = "" }
     /^ correction after iteration/ { line = line sprintf(" [correction %.2e]", $NF) }
     /^nonlinear iteration=1/ { if (n > 5) print "step " solving ":" line; n = 0; line = ""; ratio = ""; solving = step }
     /^iteration [0-9]+, error/ { n++; line = line sprintf(" %.2e%s", $5, ratio == "" ? "" : " (searched" ratio ")"); ratio = "" }
     END { if (n > 5) print "step " solving ":" line }' "$folder/nonlinear.log"
grep -c "^Warning: the Newton iterations" "$folder/nonlinear.log" || true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
