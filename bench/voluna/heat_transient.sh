#!/usr/bin/env bash
# The transient heat benchmark on the coax mesh of the magnetostatic
# benchmark (coax_segment.geo, about 121 000 tetrahedra): copper core and
# shell, an air gap, 1e9 W/m^3 in the core, 200 backward-Euler steps of
# 1 ms from 300 K, one thread, by "runnex 3d output/Kor hct":
#  - linear: convection (h = 1000 W/m^2/K to 300 K) on the outside; the
#    steps share one factorisation (goal: every step after the first at
#    most 10 % of the first);
#  - with radiation (emissivity 0.8 to 300 K) on the outside: each step's
#    Newton passes refactorise with the first pass's analysis (goal: each
#    inner pass at most 1.2 times the linear run's first step).
# Prints the wall time and peak memory of both runs and the step and pass
# times the runs print.
#   bench/voluna/heat_transient.sh [folder]   (default: build/bench-coax-heat)
# The mesh is made once per folder. BENCH_BIN names the folder of the
# programs (default build/bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-coax-heat}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/coax_segment.geo" -o "$folder/coax.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/coax.msh" "$folder/output/Kor.prbmsh"
fi
problem() {  # the outside's condition
    cat <<JSON
{"title": "coax heat", "Unit": "mm", "ProblemType": "hct", "TimeDependent": true,
 "Domain": {"num": 3, "items": [
   {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
   {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "k": 400, "rho": 8960, "Cp": 385},
                                  {"name": "air", "id": 2, "k": 0.03, "rho": 1.2, "Cp": 1005}]},
 "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
          "time": {"apply": true, "dt": 0.001, "steps": 200, "initial value": 300}}},
   "Boundary Condition": {"num": 1, "items": [$1]},
   "Source": {"num": 1, "items": [
     {"Heat_Source": {"name": "q", "value": 1e9, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]}}}
JSON
}
convection='{"Mixed": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "Mix:Neumann": 1000, "Mix:Dirichlet": 300}}'
radiation='{"Radiation": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "Radiation:Neumann": 0.8, "Radiation:Dirichlet": 300}}'
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {  # label, condition
    problem "$2" > "$folder/output/Kor.json"
    (cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor hct > "runnex_$1.log" 2> "runnex_$1_time.log")
    echo "== $1"
    grep -E "Elapsed \(wall|Maximum resident" "$folder/runnex_$1_time.log"
}
run linear "$convection"
run radiation "$radiation"
python3 - "$folder/runnex_linear.log" "$folder/runnex_radiation.log" <<'PY'
import re, sys
steps = [float(m) for m in re.findall(r"^ time step \d+: (\S+) s$", open(sys.argv[1]).read(), re.M)]
first, later = steps[0], steps[1:]
print(f"linear: {len(steps)} steps, the first {first:.4f} s, the later ones {min(later):.4f} to {max(later):.4f} s: "
      f"at most {max(later) / first:.1%} of the first (goal 10 %)")
text = open(sys.argv[2]).read()
passes = [(int(p), int(s), float(t)) for p, s, t in
          re.findall(r"^ radiation pass (\d+) of step (\d+): (\S+) s$", text, re.M)]
times = [t for _, _, t in passes]
later_passes = [t for p, s, t in passes if (p, s) != (1, 1)]
print(f"radiation: {len(passes)} passes over {len(set(s for _, s, _ in passes))} steps, the first {times[0]:.4f} s, "
      f"the later ones at most {max(later_passes):.4f} s: {max(later_passes) / first:.2f} of the linear first step "
      f"(goal 1.2)")
warnings = text.count("Warning: the radiation iteration")
print(f"radiation steps still changing after five passes: {warnings}")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
