#!/usr/bin/env bash
# The steady-current benchmark: the electrostatic benchmark's spherical
# shell (radii 0.5 m and 1 m, about 1.07 million tetrahedra, made by
# sphere_capacitor.geo) as a conductor of 1 S/m between 1 V and 0 V, solved
# by "runnex 3d output/Kor sc" and, in the same run on the same mesh, by
# "runnex 3d output/Kor es", each with one thread: wall time and peak memory
# from start to exit, MUMPS's analysis, factorisation and solve times, and
# the resistance V^2 / P from the printed loss (the domain line's whole
# power) against (1/a - 1/b) / (4 pi sigma).
# The first large run after other jobs held the memory pays the kernel's
# compaction and zeroing of fresh pages: one untimed "es" warms up, then
# sc, es, es, sc run in turn and the ratio of the summed wall times
# (goal: sc / es at most 1.10) is printed.
# With GetDP installed its run follows, and the sc peak over GetDP's.
#   bench/voluna/shell_resistor.sh [folder]   (default: build/bench-sphere)
# Environment: CLMAX, the mesh's largest edge in m (default 0.025: 185 790
# nodes, the capacitor's mesh, shared with sphere_capacitor.sh; 0.0215:
# 290 577 nodes; another size is made in build/bench-shell-CLMAX);
# PHASES=1 adds the resident memory of one sc run phase by phase
# (bench/memory_phases.py). The mesh is made once per folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
clmax="${CLMAX:-0.025}"
if [ "$clmax" = 0.025 ]; then
    folder="${1:-$root/build/bench-sphere}"
else
    folder="${1:-$root/build/bench-shell-$clmax}"
fi
# shellcheck source=bench/voluna/shell_case.sh
. "$root/bench/voluna/shell_case.sh"
shell_mesh "$folder" "$clmax"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
material() { [ "$1" = sc ] && echo sigma || echo eps_r; }
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
run_once() {  # code, label
    shell_problem "$1" "$(material "$1")" > "$folder/output/Kor.json"
    (cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor "$1" > "runnex_$2.log" 2> "runnex_$2_time.log")
}
run_once es warmup
declare -A total=([sc]=0 [es]=0)
n=0
for code in sc es es sc; do
    n=$((n + 1))
    run_once "$code" "$code$n"
    wall=$(wall_seconds "$folder/runnex_$code${n}_time.log")
    total[$code]=$(python3 -c "print(${total[$code]} + $wall)")
    echo "== $code (run $n of sc, es, es, sc)"
    grep -E "Elapsed \(wall|Maximum resident" "$folder/runnex_$code${n}_time.log"
    grep -E "Elapsed time in (analysis|factorization|solve) driver" "$folder/runnex_$code$n.log" || true
done
if [ "${PHASES:-0}" = 1 ]; then
    shell_problem sc sigma > "$folder/output/Kor.json"
    echo "== sc phase by phase (MiB)"
    (cd "$folder" && python3 "$root/bench/memory_phases.py" --log runnex_phases.log -- \
        "$bin/runnex" 3d output/Kor sc)
fi
python3 - "${total[sc]}" "${total[es]}" <<'PY'
import sys
sc, es = float(sys.argv[1]), float(sys.argv[2])
print(f"sc / es = {sc / es:.3f} (summed wall times {sc:.2f} s and {es:.2f} s; goal at most 1.10)")
PY
loss=$(grep -m1 "losses = " "$folder/runnex_sc1.log" | sed 's/.*losses = \([^ ]*\) W/\1/')
python3 - "$loss" <<'PY'
import math, sys
P = float(sys.argv[1])
R_exact = (1 / 0.5 - 1 / 1.0) / (4 * math.pi)
print(f"R = {1.0 / P:.6f} ohm, closed form {R_exact:.6f} ohm, error {abs(1.0 / P - R_exact) / R_exact:.2%}")
PY
# For scale, GetDP on the same mesh when it is installed (shell_getdp.pro).
if command -v getdp > /dev/null; then
    python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/sphere.msh" "$folder/shell_getdp.msh"
    # GetDP writes its files beside the problem file: a copy in the folder.
    cp "$root/bench/voluna/shell_getdp.pro" "$folder/"
    (cd "$folder" && /usr/bin/time -v getdp shell_getdp.pro -msh shell_getdp.msh -solve EleKin_v \
        -pos Power -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps > getdp.log 2> getdp_time.log)
    echo "== GetDP"
    grep -E "Elapsed \(wall|Maximum resident" "$folder/getdp_time.log"
    grep -E "Dofs" "$folder/getdp.log" || true
    peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
    echo "sc / GetDP peak: $(python3 -c "print(f'{$(peak_kib "$folder/runnex_sc1_time.log") / $(peak_kib "$folder/getdp_time.log"):.3f}')")"
    python3 - "$(grep -E '^0 ' "$folder/getdp.log" | tr -s ' ' | cut -d' ' -f2)" <<'PY'
import math, sys
R_exact = (1 / 0.5 - 1 / 1.0) / (4 * math.pi)
R = 1.0 / float(sys.argv[1])
print(f"GetDP R = {R:.6f} ohm, error {abs(R - R_exact) / R_exact:.2%}")
PY
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
