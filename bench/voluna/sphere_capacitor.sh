#!/usr/bin/env bash
# The electrostatic benchmark case: a spherical capacitor (sphere of radius
# 1 m less one of 0.5 m, OpenCASCADE, Mesh.CharacteristicLengthMax 0.025,
# about 1.07 million tetrahedra) meshed by gmsh in format 2, converted to
# .prbmsh and solved twice with one thread: by "runnex 3d output/Kor es"
# (time and peak memory from start to exit) and phase by phase by
# bench_voluna_electrostatic; then one post-processing pass over the saved
# solution is timed by bench_voluna_postprocessing, and the result files
# (.korres, edge .korres, VTK) and the energy integration by bench_voluna's
# Sphere cases.
#   bench/voluna/sphere_capacitor.sh [folder]   (default: build/bench-sphere)
# The mesh is made once per folder; later runs reuse it. BENCH_BIN names the
# folder of the programs (default build/bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-sphere}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/sphere_capacitor.geo" -o "$folder/sphere.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/sphere.msh" "$folder/output/Kor.prbmsh"
fi
# The mesh is in metres: "mode" 2 keeps it unscaled.
cp "$root/bench/voluna/sphere_capacitor_es.json" "$folder/output/Kor.json"
# One thread everywhere: MUMPS's BLAS and OpenMP regions included.
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" --quiet 3d output/Kor es > runnex.log 2> runnex_time.log)
grep -E "Elapsed|Maximum resident" "$folder/runnex_time.log"
VOLUNA_SPHERE_PRBMSH="$folder/output/Kor.prbmsh" "$bin/bench_voluna_electrostatic"
# One post-processing pass over the saved solution (reload, restore, one
# field VTK file), by the benchmark and by runnex's pass, then the files go.
cat > "$folder/output/postprocessing.json" <<'JSON'
{"postprocessing_1": {"type": "Field", "Field": {"name": "E_Field"}}}
JSON
VOLUNA_SPHERE_PROBLEM="$folder/output/Kor" "$bin/bench_voluna_postprocessing"
rm -f "$folder/output/postprocessing.json" "$folder"/output/Kor_E_Field_POST1_*.vtk
VOLUNA_SPHERE_FOLDER="$folder" "$bin/bench_voluna" --benchmark_filter=Sphere
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
