#!/usr/bin/env bash
# The FEM-BEM magnetostatic benchmark: a permeable sphere (radius 50 mm,
# mu_r 1000) in a uniform field H0 = 1000 A/m along z, by the reduced scalar
# potential ("ms", "dual") of "runnex 3d output/Kor ms" with one thread:
#   - "fem_bem_fmm": about 100 000 tetrahedra in the sphere alone, its
#     surface the open boundary through the multipole trees;
#   - the finite-element box solve of the same sphere in a cube of air of
#     side 1000 mm (ten times its diameter), phi = 0 on the sides: the
#     sphere's mesh is the multipole run's own, the air around it graded
#     from the sphere's size near it to 80 mm (sphere_fembem_air.geo);
#   - for scale, GetDP on the box mesh (the total scalar potential held at
#     -H0 z on the sides, MUMPS LU; sphere_fembem_getdp.pro) when getdp is
#     installed.
# The multipole run reads the sphere in "m" (the reader scales the mesh
# file's millimetres), the box run and GetDP in millimetres.
# Per solve the wall time and peak memory from start to exit, the GMRES
# steps, and the sphere's mean B_z (runnex: the B_Field cells whose centre
# lies within 45 mm, volume-weighted; GetDP: the volume integral over the
# sphere) against 3 mu_r / (mu_r + 2) mu0 H0. Goals: the multipole solve at
# most the box solve's time, its field within 1 % of the box solve's.
#   bench/voluna/sphere_fembem_fmm.sh [folder] [scale]   (default: build/bench-fembem-sphere, 0.82:
#   about 100 000 tetrahedra in the sphere and 370 000 in the box)
# The meshes are made once per folder (sphere_fembem_ms.geo, then
# sphere_fembem_air.geo around the sphere's mesh file). BENCH_BIN
# names the programs' folder; PAIRS=n adds the paired timings (below).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-fembem-sphere}"
scale="${2:-0.82}"
geo="$root/bench/voluna/sphere_fembem_ms.geo"
air_geo="$root/bench/voluna/sphere_fembem_air.geo"
mkdir -p "$folder/fmm/output" "$folder/box/output"
if [ ! -f "$folder/fmm/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 -setnumber scale "$scale" -setnumber box 0 "$geo" -o "$folder/sphere.msh" > "$folder/gmsh_sphere.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/sphere.msh" "$folder/fmm/output/Kor.prbmsh"
fi
# box_graded.msh: a folder of an earlier box mesh (box.msh, meshed apart
# from the sphere) gets the graded one.
if [ ! -f "$folder/box_graded.msh" ] || [ ! -f "$folder/box/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 -setnumber scale "$scale" -setstring sphere_mesh "$folder/sphere.msh" "$air_geo" \
        -o "$folder/box_graded.msh" > "$folder/gmsh_box.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/box_graded.msh" "$folder/box/output/Kor.prbmsh"
    rm -f "$folder/box_getdp.msh"
fi
field='"value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d"'
cat > "$folder/fmm/output/Kor.json" <<JSON
{"title": "permeable sphere", "Unit": "m", "ProblemType": "ms",
 "Domain": {"num": 1, "items": [{"id": 2, "name": "iron", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "iron", "id": 1, "mu_r": 1000.0, "sigma": 0.0}]},
 "ms": {"Problem Description": {"Formulation": "dual", "Method": "fem_bem_fmm",
                                "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]},
        "Source": {"num": 1, "items": [{"MagneticFieldIntensity": {"name": "h0", $field, "geo_id": 2}}]}}}
JSON
cat > "$folder/box/output/Kor.json" <<JSON
{"title": "permeable sphere in a box", "Unit": "mm", "ProblemType": "ms",
 "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                                {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "iron", "id": 2, "mu_r": 1000.0, "sigma": 0.0}]},
 "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "sides",
                               "v_type": "scalar const", "value": 0.0}}]},
        "Source": {"num": 2, "items": [{"MagneticFieldIntensity": {"name": "h0", $field, "geo_id": 1}},
                                       {"MagneticFieldIntensity": {"name": "h0", $field, "geo_id": 2}}]}}}
JSON
for run in fmm box; do
    echo '{"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}}' > "$folder/$run/output/postprocessing.json"
done
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
peak_mb() { grep -E "Maximum resident" "$1" | awk '{ printf "%.0f", $NF / 1024 }'; }
# The volume-weighted mean B_z of the cells of a legacy ASCII VTK file
# whose centre lies within 45 mm of the origin.
mean_bz() {
    python3 - "$1" <<'PY'
import sys
words = open(sys.argv[1]).read().split()
i = words.index("POINTS")
n = int(words[i + 1]); i += 3
pts = [tuple(float(w) for w in words[i + 3 * k:i + 3 * k + 3]) for k in range(n)]
i = words.index("CELLS")
cells, at = [], i + 3
for _ in range(int(words[i + 1])):
    m = int(words[at]); cells.append([int(w) for w in words[at + 1:at + 1 + m]]); at += 1 + m
i = words.index("B_Field", words.index("CELL_DATA"))
i += 2  # name, type
def vol(c):
    if len(c) != 4:
        return 0.0
    a, b, d, e = (pts[k] for k in c)
    u = [b[j] - a[j] for j in range(3)]; v = [d[j] - a[j] for j in range(3)]; w = [e[j] - a[j] for j in range(3)]
    return abs(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0])) / 6
s = vs = 0.0
for k, c in enumerate(cells):
    centre = [sum(pts[p][j] for p in c) / len(c) for j in range(3)]
    if sum(x * x for x in centre) > 45.0 ** 2:
        continue
    v = vol(c)
    s += v * float(words[i + 3 * k + 2]); vs += v
print(s / vs if vs > 0 else float("nan"))
PY
}
report() {  # label folder
    local w p
    w=$(wall_seconds "$2/time.log"); p=$(peak_mb "$2/time.log")
    echo "== $1: $w s, peak $p MB, $(grep -c TETLIN "$2/output/Kor.prbmsh") tetrahedra"
    grep -E "Number of iterations|num_level|Warning" "$2/run.log" | sed 's/^/   /' || true
}
for run in fmm box; do
    (cd "$folder/$run" && /usr/bin/time -v "$bin/runnex" 3d output/Kor ms > run.log 2> time.log)
    report "runnex $run" "$folder/$run"
done
b_fmm=$(mean_bz "$(ls "$folder"/fmm/output/Kor_B_Field_POST1_*.vtk | head -1)")
b_box=$(mean_bz "$(ls "$folder"/box/output/Kor_B_Field_POST1_*.vtk | head -1)")
w_fmm=$(wall_seconds "$folder/fmm/time.log") w_box=$(wall_seconds "$folder/box/time.log")
b_getdp=""
if command -v getdp > /dev/null; then
    [ -f "$folder/box_getdp.msh" ] ||
        python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/box_graded.msh" "$folder/box_getdp.msh"
    cp "$root/bench/voluna/sphere_fembem_getdp.pro" "$folder/"
    (cd "$folder" && /usr/bin/time -v getdp sphere_fembem_getdp.pro -msh box_getdp.msh -solve MagSta_psi \
        -pos InnerField -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > getdp.log 2> getdp_time.log)
    echo "== GetDP box: $(wall_seconds "$folder/getdp_time.log") s, peak $(peak_mb "$folder/getdp_time.log") MB"
    # The two global tables: the sphere's volume (mm^3), then the integral of B_z.
    b_getdp=$(grep -E '^0 ' "$folder/getdp.log" | tr -s ' ' | cut -d' ' -f2 | tr '\n' ' ' |
        awk '{ if ($1 > 0) print 1e6 * $2 / $1 }')  # Wb/mm^2 in T
fi
python3 - "$b_fmm" "$b_box" "$w_fmm" "$w_box" "$b_getdp" <<'PY'
import math, sys
b_fmm, b_box, w_fmm, w_box = (float(v) for v in sys.argv[1:5])
mu_r, mu0, h0 = 1000.0, 4e-7 * math.pi, 1000.0
exact = 3 * mu_r / (mu_r + 2) * mu0 * h0
print(f"closed form {exact:.6e} T; multipole {b_fmm:.6e} T ({b_fmm / exact - 1:+.2%}), box {b_box:.6e} T ({b_box / exact - 1:+.2%})")
print(f"multipole / box: field {b_fmm / b_box - 1:+.2%} (goal within 1 %), wall {w_fmm / w_box:.3f} (goal at most 1)")
if sys.argv[5]:
    g = float(sys.argv[5])
    print(f"GetDP box {g:.6e} T ({g / exact - 1:+.2%})")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# PAIRS=n: the multipole run against the box run, then against GetDP,
# paired by farm-bench (n runs each, A B A B ...; quote the medians).
if [ "${PAIRS:-0}" -gt 0 ] && command -v farm-bench > /dev/null; then
    fmm_cmd="cd $folder/fmm && exec $bin/runnex 3d output/Kor ms > /dev/null 2>&1"
    farm-bench -n "$PAIRS" --timeout 1200 --vs "sh -c 'cd $folder/box && exec $bin/runnex 3d output/Kor ms > /dev/null 2>&1'" \
        -- sh -c "$fmm_cmd"
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    if command -v getdp > /dev/null; then
        farm-bench -n "$PAIRS" --timeout 1200 --vs "sh -c 'cd $folder && exec getdp sphere_fembem_getdp.pro -msh box_getdp.msh \
-solve MagSta_psi -pos InnerField -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > /dev/null 2>&1'" \
            -- sh -c "$fmm_cmd"
        echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    fi
fi
