#!/usr/bin/env bash
# The mechanical benchmarks on a steel cantilever (the OpenCASCADE box
# 100 x 10 x 10 mm of cantilever_box.geo, about 60 000 nodes and 180 000
# unknowns, clamped at x = 0), each with one thread, wall time and peak
# memory from start to exit:
#  - modal analysis, 20 modes: "runnex 3d output/Kor ma" (goal: at most 60 s
#    and 3 GB) with its own times of the assembly, the factorisation, the
#    Lanczos iterations and the maps, against Euler-Bernoulli's first
#    bending frequency; for scale GetDP's 20 lowest modes (SLEPc) on the
#    same mesh;
#  - elastostatics under 1 MPa of end shear: "runnex 3d output/Kor elst"
#    against GetDP's elasticity with MUMPS LU on the same mesh (goal: at
#    most 0.7 of GetDP's wall time and no more memory), with both tip
#    deflections and beam theory's.
# One untimed elastostatic run warms the page cache and the kernel's
# pages up first.
#   bench/voluna/cantilever.sh [folder]   (default: build/bench-cantilever)
# The mesh is made once per folder (CANTILEVER_H sets its element size,
# default 0.525 mm; 0.36 makes about 173 000 nodes). MODAL=0 leaves the
# modal runs out; RUNS (default 1) elastostatic runs of runnex and of GetDP
# give the median wall time and peak of each. runnex's elastostatic result
# files are kept in <folder>/results for comparing two builds byte for
# byte. BENCH_BIN names the folder of the programs (default build/bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-cantilever}"
runs="${RUNS:-1}"
# shellcheck source=bench/voluna/peer_measure.sh
. "$root/bench/voluna/peer_measure.sh"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 -setnumber h "${CANTILEVER_H:-0.525}" "$root/bench/voluna/cantilever_box.geo" \
        -o "$folder/cantilever.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/cantilever.msh" "$folder/output/Kor.prbmsh"
fi
problem() {  # code
    local extra="" load='"Source": {"num": 0, "items": []}'
    [ "$1" = ma ] && extra=', "num_modal": 19'
    [ "$1" = elst ] && load='"Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "shear",
        "value": [0, 0, -1e6], "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]}'
    cat <<JSON
{"title": "cantilever", "Unit": "mm", "ProblemType": "$1",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "beam", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2.0e11, "PoissonsRatio": 0.3, "rho": 7800}]},
 "$1": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}$extra}},
   "Boundary Condition": {"num": 1, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}}]},
   $load}}
JSON
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "nodes: $(sed -n '/^\$Nodes/{n;p}' "$folder/cantilever.msh")"
run() {  # code, label: median peak and wall of the runs
    problem "$1" > "$folder/output/Kor.json"
    measure "runnex_$2" "$bin/runnex" 3d output/Kor "$1"
}
tip() {  # the mean u_z (m) of the points at x = 0.1 m in a VTK file of the runs
    python3 - "$1" <<'PY'
import sys
t = open(sys.argv[1]).read()
at = t.index("POINTS")
n = int(t[at:].split()[1])
xyz = t[at:].split("\n", 1)[1].split()[:3 * n]
d = t.index("\ndisp 3")
u = t[d:].split("\n", 2)[2].split()[:3 * n]
tip = [float(u[3 * i + 2]) for i in range(n) if abs(float(xyz[3 * i]) - 0.1) < 1e-9]
print(sum(tip) / len(tip))
PY
}
runs=1 run elst warmup > /dev/null
modal=${MODAL:-1}
if [ "$modal" = 1 ]; then
echo "== modal analysis (ma, 20 modes)"
runs=1 run ma ma > /dev/null
grep -E "Elapsed \(wall|Maximum resident" "$folder/runnex_ma_time.log"
grep -E "Modal analysis times" "$folder/runnex_ma.log"
python3 - "$(sed -n 1p "$folder/ma_frequency.txt" | awk '{print $2}')" <<'PY'
import math, sys
f = float(sys.argv[1])
beam = 1.875104 ** 2 / (2 * math.pi * 0.1 ** 2) * math.sqrt(2.0e11 * 0.01 ** 2 / 12 / 7800)
print(f"first frequency {f:.3f} Hz, Euler-Bernoulli {beam:.3f} Hz ({f / beam - 1:+.2%})")
PY
fi
echo "== elastostatics (elst)"
read -r peak wall < <(run elst elst)
echo "runnex: $wall s, $peak MiB (median of $runs)"
rm -rf "$folder/results" && mkdir -p "$folder/results"
cp "$folder"/output/Kor*.korres "$folder"/output/Kor*.vtk "$folder/results/" 2> /dev/null || true
echo "tip deflection $(tip "$folder/output/Kor.vtk") m, beam theory -0.0002 m (F L^3 / (3 E I))"
# For scale, GetDP on the same mesh when it is installed (cantilever_getdp.pro).
if command -v getdp > /dev/null; then
    python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/cantilever.msh" "$folder/cantilever_getdp.msh"
    # GetDP writes its files beside the problem file: a copy in the folder.
    cp "$root/bench/voluna/cantilever_getdp.pro" "$folder/"
    if [ "$modal" = 1 ]; then
    (cd "$folder" && /usr/bin/time -v getdp cantilever_getdp.pro -msh cantilever_getdp.msh -solve Modal \
        > getdp_modal.log 2> getdp_modal_time.log)
    echo "== GetDP modal (20 modes)"
    grep -E "Elapsed \(wall|Maximum resident" "$folder/getdp_modal_time.log"
    grep 'Eigenvalue ' "$folder/getdp_modal.log" | sed 's/.*w^2 = \([^ ]*\).*/\1/' | python3 -c '
import math, sys
w2 = min(float(v) for v in sys.stdin.read().split())
print(f"GetDP lowest frequency {math.sqrt(w2) / (2 * math.pi):.3f} Hz")'
    fi

    read -r gpeak gwall < <(measure getdp_static getdp cantilever_getdp.pro -msh cantilever_getdp.msh \
        -solve Static -pos Tip -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps)
    echo "== GetDP elastostatics (MUMPS LU)"
    echo "GetDP: $gwall s, $gpeak MiB (median of $runs)"
    python3 - "$(grep -E '^0 ' "$folder/getdp_static.log" | sed -n 1p | tr -s ' ' | cut -d' ' -f2)" <<'PY'
import sys
print(f"GetDP tip deflection {float(sys.argv[1]) / 100.0 * 1e-3:.6e} m (mean over the tip face)")
PY
    echo "elst / GetDP (time,memory): $(ratios "$wall" "$peak" "$gwall" "$gpeak") (goal at most 0.5, 1)"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
