#!/usr/bin/env bash
# The FEM-BEM benchmark: a metal sphere (a = 10 mm, 1 V) in a dielectric
# shell (eps_r 4, out to b = 20 mm) meshed at the size H (fem_bem_shell.geo,
# OpenCASCADE, gmsh format 2; H = 2.5 mm: about 10 000 tetrahedra and 1 058
# boundary points, H = 0.8 mm: 48 874 nodes and 9 521 boundary points), its
# capacitance extracted with one thread:
# - "fem_bem": the shell alone, the open space as boundary elements on its
#   outer sphere (no truncation box), the port against ground at infinity;
#   from 1 000 boundary points the exterior takes the multipole trees (the
#   run prints "The FEM-BEM exterior through multipole trees");
# - "box": the same shell with the open space meshed out to a grounded box
#   ten times its size (half-side 0.2 m), the port against the box;
# - "getdp": GetDP on the box mesh (fem_bem_shell_getdp.pro, MUMPS LU), its
#   capacitance 2 W / V^2 from the field energy, when getdp is installed.
# Each solve is timed from start to exit with its peak memory; the
# capacitances are set against the open-space closed form
# 4 pi eps0 / ((1/a - 1/b) / eps_r + 1/b) and, for the box, against the
# grounded spheres inscribed in and circumscribing the box.
#   [H=0.0008] bench/voluna/fem_bem_shell.sh [folder]   (default: build/bench-fem-bem, with H
#   build/bench-fem-bem-h<H>)
# The meshes are made once per folder. BENCH_BIN names the programs' folder;
# PHASES=1 adds the resident memory of the fem_bem run phase by phase.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
h="${H:-0.0025}"
folder="${1:-$root/build/bench-fem-bem${H:+-h$H}}"
port() { # $1: the ground panel (-1: infinity)
    echo "\"PortList\": {\"num\": 1, \"items\": [{\"C_Port\": {\"name\": \"sphere\", \"domain_id_0\": -1,
          \"domain_id_1\": -1, \"num_panel_0_id\": 1, \"panel_id_0\": [1], \"panel_id_1\": $1}}]}"
}
problem() { # $1: fem_bem or box
    if [ "$1" = fem_bem ]; then
        cat <<JSON
{"title": "shell, boundary-element exterior", "Unit": "m", "mode": 2, "ProblemType": "es",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "dielectric", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "coat", "id": 1, "eps_r": 4}]},
 "es": {"Problem Description": {"Method": "fem_bem", "Formulation": "primal",
                                "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open space"}}]},
        $(port -1)}}
JSON
    else
        cat <<JSON
{"title": "shell in a grounded box", "Unit": "m", "mode": 2, "ProblemType": "es",
 "Domain": {"num": 2, "items": [
   {"id": 1, "name": "dielectric", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 2, "items": [{"name": "coat", "id": 1, "eps_r": 4}, {"name": "air", "id": 2, "eps_r": 1}]},
 "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 1, "items": [
          {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "box", "v_type": "scalar const", "value": 0}}]},
        $(port 3)}}
JSON
    fi
}
# One thread everywhere: MUMPS's BLAS and OpenMP regions included.
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for case in fem_bem box; do
    run="$folder/$case"
    mkdir -p "$run/output"
    if [ ! -f "$run/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 -setnumber box "$([ $case = box ] && echo 1 || echo 0)" -setnumber h "$h" \
            "$root/bench/voluna/fem_bem_shell.geo" -o "$run/shell.msh" > "$run/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$run/shell.msh" "$run/output/Kor.prbmsh"
    fi
    problem "$case" > "$run/output/Kor.json"
    (cd "$run" && /usr/bin/time -v "$bin/runnex" 3d output/Kor es > runnex.log 2> runnex_time.log)
    echo "$case: $(grep -c TETLIN "$run/output/Kor.prbmsh") tetrahedra"
    grep -E "Elapsed|Maximum resident" "$run/runnex_time.log"
    grep -E " sphere, value = " "$run/runnex.log" | tail -1
done
if [ "${PHASES:-0}" = 1 ]; then
    echo "== fem_bem phase by phase (MiB)"
    (cd "$folder/fem_bem" && python3 "$root/bench/memory_phases.py" --min-step 20 --log phases.log -- \
        "$bin/runnex" 3d output/Kor es)
fi
getdp_c=""
if command -v getdp > /dev/null; then
    run="$folder/box"
    python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$run/shell.msh" "$run/shell_getdp.msh"
    cp "$root/bench/voluna/fem_bem_shell_getdp.pro" "$run/"
    (cd "$run" && /usr/bin/time -v getdp fem_bem_shell_getdp.pro -msh shell_getdp.msh -solve Electrostatics_v \
        -pos Energy -v 3 -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > getdp.log 2> getdp_time.log)
    echo "getdp (box mesh):"
    grep -E "Elapsed|Maximum resident" "$run/getdp_time.log"
    getdp_c=$(awk '$1 == "0" && NF == 2 { printf "%.10e", 2 * $2 * 1e15 }' "$run/getdp.log")
else
    echo "getdp is not installed: no peer row"
fi
python3 - "$folder" "$getdp_c" <<'PY'
import math, re, sys
folder = sys.argv[1]
eps0, a, b, er, L = 8.8541878176e-12, 0.01, 0.02, 4.0, 0.2
inner = (1 / a - 1 / b) / er
open_space = 4 * math.pi * eps0 / (inner + 1 / b) * 1e15
grounded = lambda R: 4 * math.pi * eps0 / (inner + 1 / b - 1 / R) * 1e15
value = {}
for case in ("fem_bem", "box"):
    text = open(f"{folder}/{case}/runnex.log").read()
    value[case] = float(re.findall(r" sphere, value = ([-+0-9.eE]+)", text)[-1])
print(f"closed form (open space): {open_space:.2f} fF")
for case, c in value.items():
    print(f"{case}: C = {c:.2f} fF, {100 * (c - open_space) / open_space:+.2f} % from the open space")
print(f"box: grounded spheres of radius L and sqrt(3) L give {grounded(L):.2f} and "
      f"{grounded(math.sqrt(3) * L):.2f} fF")
print(f"fem_bem against box: {100 * (value['fem_bem'] - value['box']) / value['box']:+.2f} %")
if sys.argv[2]:
    c = float(sys.argv[2])
    print(f"getdp (box): C = {c:.2f} fF, {100 * (c - value['box']) / value['box']:+.2f} % from runnex's box")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
