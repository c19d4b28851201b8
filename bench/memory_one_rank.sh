#!/usr/bin/env bash
# Peak memory on one process, paired with the peers on the same meshes in
# one run: the 2-D coax (`runnex 2d ... ms`, about 583 000 nodes at 86 rings
# per mm) beside GetDP and FreeFem++ (bench/planix/coax_peers.sh), and the
# spherical capacitor (`runnex 3d ... es`, about 1.07 million tetrahedra,
# the mesh of bench/voluna/sphere_capacitor.sh) beside GetDP
# (bench/voluna/sphere_capacitor_getdp.pro). One thread each; every solver
# runs REPEATS times (default 3) and the medians of the peak resident
# memory (GNU time's maximum, MiB) and wall time are printed, with the
# energies each solver prints (they must agree: the same problem; runnex's
# "es" prints none, so an untimed "sc" twin gives it), runnex's
# peak over GetDP's (the goal: at most 1) and, for the capacitor, runnex's
# peak per tetrahedron.
#   bench/memory_one_rank.sh
# Environment: REPEATS, RINGS (default 86), SPHERE_DIR (the capacitor's
# folder, default build/bench-sphere, shared with sphere_capacitor.sh),
# CASES (default "coax2d sphere3d").
# Take the figures on an otherwise idle machine: the load average is
# printed before and after. The peers are Debian packages installed
# beforehand (getdp, freefem++ libfreefem++): this script installs nothing,
# and names a missing peer and leaves its rows out. The 3-D mesh needs
# gmsh. Run from the repository root after a build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin="$root/build/bin"
repeats=${REPEATS:-3}
rings=${RINGS:-86}
sphere=${SPHERE_DIR:-$root/build/bench-sphere}
cases=${CASES:-"coax2d sphere3d"}
for program in runnex planix_coax_case; do
    [ -x "$bin/$program" ] || { echo "missing $bin/$program: build first" >&2; exit 1; }
done
command -v /usr/bin/time > /dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
command -v bc > /dev/null || { echo "needs bc" >&2; exit 1; }
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
work=$(mktemp -d "${TMPDIR:-/tmp}/memory_one_rank_XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the 2-D coax: the peers' script runs the three solvers in turn ---
coax2d() {
echo "== 2-D coax, $rings rings per mm (one process each)"
PEERS_INSTALL=0 REPEATS=$repeats bench/planix/coax_peers.sh "$rings" | tee "$work/coax.txt"
# Medians per solver of the peak (column 4) and wall time (column 3).
printf "%-10s %10s %9s\n" solver peak_MiB wall_s
: > "$work/coax_peaks"
for solver in runnex GetDP FreeFem++; do
    if ! grep -q "^$solver " "$work/coax.txt"; then
        printf "%-10s %10s %9s\n" "$solver" "-" "-"
        continue
    fi
    peak=$(awk -v s="$solver" '$1 == s { print $4 }' "$work/coax.txt" | median)
    wall=$(awk -v s="$solver" '$1 == s { print $3 }' "$work/coax.txt" | median)
    printf "%-10s %10.0f %9.2f\n" "$solver" "$peak" "$wall"
    echo "$solver $peak" >> "$work/coax_peaks"
done
awk '{ p[$1] = $2 } END {
    for (peer in p) if (peer != "runnex") printf "runnex / %s peak: %.3f%s\n", peer, p["runnex"] / p[peer], peer == "GetDP" ? " (goal <= 1)" : ""
}' "$work/coax_peaks"
}

# --- the spherical capacitor ---
sphere3d() {
echo "== 3-D spherical capacitor (one process each)"
mkdir -p "$sphere/output"
if [ ! -f "$sphere/output/Kor.prbmsh" ]; then
    command -v gmsh > /dev/null || { echo "the capacitor's mesh needs gmsh" >&2; exit 1; }
    gmsh -3 -format msh2 bench/voluna/sphere_capacitor.geo -o "$sphere/sphere.msh" > "$sphere/gmsh.log"
    python3 bench/voluna/msh2_to_prbmsh.py "$sphere/sphere.msh" "$sphere/output/Kor.prbmsh"
fi
[ -f "$sphere/sphere.msh" ] || { echo "no $sphere/sphere.msh: remove $sphere/output/Kor.prbmsh to remake both" >&2; exit 1; }
cp bench/voluna/sphere_capacitor_es.json "$sphere/output/Kor.json"
tets=$(awk '/^\$Elements/ { on = 1; next } /^\$EndElements/ { on = 0 } on && NF > 4 && $2 == 4 { n++ } END { print n + 0 }' "$sphere/sphere.msh")
python3 bench/voluna/msh2_shift_surfaces.py "$sphere/sphere.msh" "$work/sphere_getdp.msh"
cp bench/voluna/sphere_capacitor_getdp.pro "$work/"
printf "%-8s %3s %10s %9s  %s\n" solver run peak_MiB wall_s energy_J
for ((i = 1; i <= repeats; ++i)); do
    (cd "$sphere" && /usr/bin/time -f "%e %M" -o "$work/runnex.time" "$bin/runnex" --quiet 3d output/Kor es > "$work/runnex.log" 2>&1)
    read -r wall kib < "$work/runnex.time"
    printf "%-8s %3d %10.0f %9.2f  %s\n" runnex "$i" "$(echo "$kib / 1024" | bc -l)" "$wall" "(below)" | tee -a "$work/sphere.txt"
    if command -v getdp > /dev/null; then
        (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/getdp.time" getdp sphere_capacitor_getdp.pro \
            -msh sphere_getdp.msh -solve Electrostatics_v -pos Energy -v 3 \
            -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > "$work/getdp.log" 2>&1)
        energy=$(awk '$1 == "0" && NF == 2 { printf "%.10e", $2 }' "$work/getdp.log")
        read -r wall kib < "$work/getdp.time"
        printf "%-8s %3d %10.0f %9.2f  %s\n" GetDP "$i" "$(echo "$kib / 1024" | bc -l)" "$wall" "$energy" | tee -a "$work/sphere.txt"
    fi
done
# "es" prints no energy: an untimed steady-current twin on the same mesh
# with sigma = eps0 forms the same stiffness, and its domain line (half the
# power) is the capacitor's energy.
cp "$sphere/output/Kor.json" "$work/Kor_es.json"
sed -e 's/"ProblemType": "es"/"ProblemType": "sc"/' -e 's/"es": {/"sc": {/' \
    -e 's/"eps_r": 1/"sigma": 8.854187817e-12/' "$work/Kor_es.json" > "$sphere/output/Kor.json"
(cd "$sphere" && "$bin/runnex" --quiet 3d output/Kor sc > "$work/runnex_sc.log" 2>&1) || true
cp "$work/Kor_es.json" "$sphere/output/Kor.json"
echo "runnex energy (its sc twin): $(sed -n 's/.*: losses = \([^ ]*\) W/\1/p' "$work/runnex_sc.log" | head -1) J"
runnex_peak=$(awk '$1 == "runnex" { print $3 }' "$work/sphere.txt" | median)
echo "tetrahedra: $tets; runnex median peak ${runnex_peak} MiB, $(echo "$runnex_peak * 1048576 / $tets / 1000" | bc -l | xargs printf "%.2f") KB per tetrahedron"
if grep -q '^GetDP' "$work/sphere.txt"; then
    getdp_peak=$(awk '$1 == "GetDP" { print $3 }' "$work/sphere.txt" | median)
    echo "GetDP median peak ${getdp_peak} MiB; runnex / GetDP peak: $(echo "$runnex_peak / $getdp_peak" | bc -l | xargs printf "%.3f") (goal <= 1)"
else
    echo "getdp is not installed: the capacitor has no peer row (install getdp before the run)"
fi
}

for c in $cases; do
    case $c in
    coax2d | sphere3d) "$c" ;;
    *) echo "unknown case $c (coax2d, sphere3d)" >&2; exit 1 ;;
    esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
