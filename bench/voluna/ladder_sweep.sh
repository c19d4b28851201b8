#!/usr/bin/env bash
# The ladder-sweep benchmark: the sphere of eddy_sphere_ports.geo (about
# 159 000 tetrahedra; sphere 3.5e7 S/m, two copper bars with their end caps
# as ports, n x A = 0 on the walls), by "runnex 3d output/Kor qms" with the
# direct solver and one thread: once at 50 Hz (the direct extraction: one
# complex factorisation, one substitution per port) and once over 50
# frequencies from 1 to 50 Hz (the ladder model: one real factorisation,
# eight substitutions per port, the small ladder at each frequency). One
# untimed run warms the machine's memory first. Prints the wall time and
# peak memory of each run and the ratio of the sweep to the single solve
# (goal: at most 1.5). The ladder's shift of 100 rad/s is accurate only
# while 100 mu0 sigma a^2 is well below 1, far from so here: the figure is
# the model's cost, not its accuracy on this case.
#   bench/voluna/ladder_sweep.sh [folder]   (default: build/bench-ladder)
# The mesh is made once per folder. BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-ladder}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/eddy_sphere_ports.geo" -o "$folder/sphere.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/sphere.msh" "$folder/output/Kor.prbmsh"
fi
problem() {  # $1: the frequency entry, $2: a "Parametric" section or nothing
    cat <<JSON
{"title": "ladder", "Unit": "m", "mode": 2, "ProblemType": "qms", $2
 "Domain": {"num": 4, "items": [
   {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true},
   {"id": 3, "name": "bar1", "materialID": 3, "is_force": false, "is_eddycurrent": true},
   {"id": 4, "name": "bar2", "materialID": 3, "is_force": false, "is_eddycurrent": true}]},
 "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                  {"name": "sphere", "id": 2, "mu_r": 1.0, "sigma": 3.5e7},
                                  {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
 "qms": {"Problem Description": {"Formulation": "primal",
                                 "Solver": {"type": "direct", "direct": {"type": "mumps"}, "Frequency": $1}},
   "Boundary Condition": {"num": 1, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}}]},
   "PortList": {"num": 2, "items": [
     {"RL_Port": {"name": "bar1", "domain_id_0": 3, "domain_id_1": 3, "num_panel_0_id": 1, "num_panel_1_id": 1,
                  "panel_id_0": [11], "panel_id_1": [12]}},
     {"RL_Port": {"name": "bar2", "domain_id_0": 4, "domain_id_1": 4, "num_panel_0_id": 1, "num_panel_1_id": 1,
                  "panel_id_0": [21], "panel_id_1": [22]}}]}}}
JSON
}
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
run_once() {  # label
    (cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor qms > "$1.log" 2> "$1_time.log")
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -m1 "Element" "$folder/output/Kor.prbmsh"
problem 50 "" > "$folder/output/Kor.json"
run_once warmup
run_once direct
problem '{"param": 7}' '"Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [1, 50],
   "num_samples": 50, "sampling_type": "equal-spaced"}]},' > "$folder/output/Kor.json"
run_once ladder
for run in direct ladder; do
    echo "== $run"
    grep -E "Elapsed \(wall|Maximum resident" "$folder/${run}_time.log"
done
grep -E "num_dofs" "$folder/direct.log" | tail -1 || true
echo "lumped files of the sweep: $(ls "$folder/output" | grep -c '_lumped_resistance_inductance[0-9]')"
python3 - "$(wall_seconds "$folder/ladder_time.log")" "$(wall_seconds "$folder/direct_time.log")" <<'PY'
import sys
ladder, direct = float(sys.argv[1]), float(sys.argv[2])
print(f"ladder sweep of 50 frequencies / one complex solve = {ladder / direct:.3f} ({ladder:.2f} s / {direct:.2f} s; goal at most 1.5)")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
