#!/usr/bin/env bash
# The radius sensitivity of the FEM-BEM capacitance on finer meshes than the
# tests take: a metal sphere (a = 10 mm, 1 V) in a dielectric shell (eps_r 4,
# out to b = 20 mm) with a boundary-element exterior, the sphere's panel a
# design parameter moved along its normal; the adjoint dC/da of each mesh
# against d/da of 4 pi eps0 / ((1/a - 1/b) / eps_r + 1/b). The shell is the
# tests' (voluna_shell_mesh k m: (2m)^3 - (2k)^3 cubes of six tetrahedra);
# the tests stop at k = 3, m = 9 (33 700 tetrahedra, 2.3 % low). One thread.
#   bench/voluna/fem_bem_radius_sensitivity.sh [folder] [k:m ...]
#   (default: build/bench-radius-sensitivity, 3:9 4:12)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-radius-sensitivity}"
shift || true
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(3:9 4:12)
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for level in "${levels[@]}"; do
    k="${level%%:*}" m="${level##*:}"
    run="$folder/k${k}m${m}"
    mkdir -p "$run/output"
    "$bin/voluna_shell_mesh" "$run/output/Kor.prbmsh" "$k" "$m" 10 20
    cat > "$run/output/Kor.json" <<'JSON'
{"title": "shell", "Unit": "mm", "ProblemType": "es",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "dielectric", "materialID": 1, "is_force": false,
            "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "coat", "id": 1, "eps_r": 4.0}]},
 "es": {"Problem Description": {"Method": "fem_bem", "Formulation": "primal",
                                "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open space"}}]},
        "PortList": {"num": 1, "items": [{"C_Port": {"name": "sphere", "domain_id_0": -1, "domain_id_1": -1,
                     "num_panel_0_id": 1, "panel_id_0": [1], "panel_id_1": -1}}]},
        "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "radius", "num_panel_id": 1,
                     "panel_id": [1], "Out_normal or not": 1, "Direction": [0, 0, 1]}}]}}}
JSON
    (cd "$run" && /usr/bin/time -v "$bin/runnex" 3d output/Kor es > runnex.log 2> runnex_time.log)
    echo "k = $k, m = $m: $(grep -c TETLIN "$run/output/Kor.prbmsh") tetrahedra"
    grep -E "Elapsed|Maximum resident" "$run/runnex_time.log"
    python3 - "$run/output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0" <<'PY'
import math, sys
eps0, a, b, er = 8.8541878176e-12, 0.01, 0.02, 4.0
den = (1 / a - 1 / b) / er + 1 / b
exact = 4 * math.pi * eps0 / (er * a * a * den * den) * 1e-3  # F per mm
value = None
words = open(sys.argv[1]).read().split("\n", 1)[1].split()
words = [w for w in words if w != "\\"]
if len(words) >= 2 and "Lumped" not in words[0]:
    value = float(words[1]) * 1e-12
if value is None:
    sys.exit("no sensitivity entry in " + sys.argv[1])
print(f"  dC/da = {value:.6e} F/mm, closed form {exact:.6e}: {100 * (value - exact) / exact:+.2f} %")
PY
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
