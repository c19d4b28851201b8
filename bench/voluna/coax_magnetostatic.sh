#!/usr/bin/env bash
# The magnetostatic benchmark case: the coaxial segment of coax_segment.geo
# (about 121 000 tetrahedra) with +J in the core and -J in the shell and
# n x A = 0 outside, solved by "runnex 3d output/Kor ms" with the direct
# solver and one thread; prints the time and peak memory from start to
# exit and the time of each phase from the run's log.
#   bench/voluna/coax_magnetostatic.sh [folder]   (default: build/bench-coax)
# The mesh is made once per folder; later runs reuse it. BENCH_BIN names the
# folder of the programs (default build/bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-coax}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/coax_segment.geo" -o "$folder/coax.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/coax.msh" "$folder/output/Kor.prbmsh"
fi
# 1 A/mm^2 in the core; the shell (7 pi mm^2 against the core's pi mm^2)
# returns the same current.
cp "$root/bench/voluna/coax_segment_ms.json" "$folder/output/Kor.json"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor ms > runnex.log 2> runnex_time.log)
grep -E "Elapsed|Maximum resident" "$folder/runnex_time.log"
grep -E "Total duration|Elapsed time|energy =|num_dofs" "$folder/runnex.log" || true
# For scale, GetDP on the same mesh when it is installed (coax_getdp.pro).
if command -v getdp > /dev/null; then
    python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/coax.msh" "$folder/coax_getdp.msh"
    # GetDP writes its files beside the problem file: a copy in the folder.
    cp "$root/bench/voluna/coax_getdp.pro" "$folder/"
    (cd "$folder" && /usr/bin/time -v getdp coax_getdp.pro -msh coax_getdp.msh -solve MagSta_a \
        -pos Energy -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > getdp.log 2> getdp_time.log)
    echo "GetDP:"
    grep -E "Elapsed|Maximum resident|User time|System time" "$folder/getdp_time.log"
    grep -E "Dofs" "$folder/getdp.log" || true
    echo "GetDP energy (J): $(grep -E '^0 ' "$folder/getdp.log" | tr -s ' ' | cut -d' ' -f2)"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
