#!/usr/bin/env bash
# The magnetostatic benchmark case: the coaxial segment of coax_segment.geo
# (about 121 000 tetrahedra at its largest edge of 0.2 mm) with +J in the
# core and -J in the shell and n x A = 0 outside, solved by "runnex 3d
# output/Kor ms" with the direct solver and one thread, and, in the same
# run on the same mesh, by GetDP when it is installed (coax_getdp.pro):
# the median wall time and peak memory from start to exit of RUNS runs of
# each, their ratios, both energies, and the time of each phase from
# runnex's log.
#   bench/voluna/coax_magnetostatic.sh [folder]
# Environment: CLMAX (the mesh's largest edge in mm, default 0.2; 0.1 makes
# about 159 000 nodes and 970 000 tetrahedra), RUNS (default 3), GETDP=0
# leaves GetDP out, PHASES=1 adds runnex's resident memory phase by phase
# (bench/memory_phases.py), BENCH_BIN names the folder of the programs
# (default build/bin). The default folder is build/bench-coax (the folder
# bench/scale_out.sh's coax3d case reads), build/bench-coax-<CLMAX> for
# another size; the mesh is made once per folder, later runs reuse it.
# runnex's result files are kept in <folder>/results for comparing two
# builds byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
clmax="${CLMAX:-0.2}"
runs="${RUNS:-3}"
default_folder="$root/build/bench-coax"
[ "$clmax" = 0.2 ] || default_folder="$root/build/bench-coax-$clmax"
folder="${1:-$default_folder}"
# shellcheck source=bench/voluna/peer_measure.sh
. "$root/bench/voluna/peer_measure.sh"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    sed "s/CharacteristicLengthMax = 0.2;/CharacteristicLengthMax = $clmax;/" \
        "$root/bench/voluna/coax_segment.geo" > "$folder/coax.geo"
    gmsh -3 -format msh2 "$folder/coax.geo" -o "$folder/coax.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/coax.msh" "$folder/output/Kor.prbmsh"
fi
# shellcheck disable=SC2016 # a literal $Nodes
echo "mesh: $(sed -n '/^\$Nodes/{n;p}' "$folder/coax.msh") nodes," \
    "$(awk '/^\$Elements/ { on = 1; next } /^\$EndElements/ { on = 0 } on && $2 == 4 { n++ } END { print n }' \
        "$folder/coax.msh") tetrahedra (CLMAX $clmax mm)"
# 1 A/mm^2 in the core; the shell (7 pi mm^2 against the core's pi mm^2)
# returns the same current.
cp "$root/bench/voluna/coax_segment_ms.json" "$folder/output/Kor.json"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r peak wall < <(measure runnex "$bin/runnex" 3d output/Kor ms)
echo "runnex: $wall s, $peak MiB"
grep -E "Total duration|Elapsed time|energy =|num_dofs" "$folder/runnex.log" || true
rm -rf "$folder/results" && mkdir -p "$folder/results"
cp "$folder"/output/Kor*.korres "$folder"/output/Kor*.vtk "$folder/results/" 2> /dev/null || true
if [ "${PHASES:-0}" = 1 ]; then
    (cd "$folder" && python3 "$root/bench/memory_phases.py" --log runnex_phases.log -- \
        "$bin/runnex" 3d output/Kor ms) | sed "s/^/  phases: /"
fi
if [ "${GETDP:-1}" = 1 ] && command -v getdp > /dev/null; then
    [ -f "$folder/coax_getdp.msh" ] ||
        python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/coax.msh" "$folder/coax_getdp.msh"
    # GetDP writes its files beside the problem file: a copy in the folder.
    cp "$root/bench/voluna/coax_getdp.pro" "$folder/"
    read -r gpeak gwall < <(measure getdp getdp coax_getdp.pro -msh coax_getdp.msh -solve MagSta_a \
        -pos Energy -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps)
    echo "GetDP: $gwall s, $gpeak MiB"
    grep -E "Dofs" "$folder/getdp.log" || true
    echo "GetDP energy (J): $(grep -E '^0 ' "$folder/getdp.log" | tr -s ' ' | cut -d' ' -f2)"
    echo "runnex / GetDP (time,memory): $(ratios "$wall" "$peak" "$gwall" "$gpeak")"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
