#!/usr/bin/env bash
# The slip sweep beside GetDP: the magnetised rotor of bench_voluna_slip_sweep
# (n_r x 72 x n_z cells, 6 n_r 72 n_z tetrahedra) turned through 36 positions
# of 10 degrees by "runnex 3d output/Kor ms" (one sweep over the sliding
# ring), against GetDP solving the 36 static positions on the same mesh
# (slip_rotor_getdp.pro; the grid turns onto itself by whole cells, so a
# turned position is the mesh with the magnet turned). Both with the direct
# solver (MUMPS) and one thread, paired by farm-bench (A the sweep, B the 36
# GetDP solves), then each position's air and iron energies side by side
# (the rotor's differ by definition: the sweep's includes the magnet's term).
#   bench/voluna/slip_sweep_getdp.sh [folder]   (default: build/bench-slip-getdp)
# N_R and N_Z set the size (default 12 and 28: 145 152 tetrahedra), RUNS the
# pairs (default 3). The case is made once per folder and size. BENCH_BIN
# names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
n_r="${N_R:-12}"
n_z="${N_Z:-28}"
runs="${RUNS:-3}"
folder="${1:-$root/build/bench-slip-getdp}/${n_r}x${n_z}"
mkdir -p "$folder/output"
if [ ! -f "$folder/rotor.msh" ]; then
    "$bin/voluna_slip_rotor_case" "$folder/output/Kor" "$n_r" "$n_z" 35
    python3 "$root/bench/voluna/prbmsh_to_msh2.py" "$folder/output/Kor.prbmsh" "$folder/rotor.msh" 1 2 3
fi
# GetDP writes its files beside the problem file: a copy in the folder.
cp "$root/bench/voluna/slip_rotor_getdp.pro" "$folder/"
cat > "$folder/getdp_positions.sh" <<'SH'
#!/bin/sh
# The 36 static positions, one GetDP run each, from the case folder.
for k in $(seq 0 35); do
    echo "position $k"
    getdp slip_rotor_getdp.pro -msh rotor.msh -setnumber theta $((10 * k)) -solve MagSta_a -pos Energy \
        -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps || exit 1
done
SH
chmod +x "$folder/getdp_positions.sh"
rm -f "$folder/runnex.log" "$folder/getdp.log"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$folder" && farm-bench -n "$runs" --timeout 3600 \
    --vs "sh -c 'exec ./getdp_positions.sh >> getdp.log 2>&1'" \
    -- sh -c "exec '$bin/runnex' 3d output/Kor ms >> runnex.log 2>&1")
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The last run of each: air and iron energies (J) a position.
python3 - "$folder" <<'PY'
import re, sys
folder = sys.argv[1]
ours = {"air": [], "iron": []}
for line in open(f"{folder}/runnex.log"):
    m = re.match(r"\s*(air|iron) \S+: energy = (\S+) J", line)
    if m:
        ours[m.group(1)].append(float(m.group(2)))
peer = []
for line in open(f"{folder}/getdp.log"):
    if line.startswith("position"):
        peer.append([])
    elif line.startswith("0 ") and peer:
        peer[-1].append(float(line.split()[1]))
peer = peer[-36:]
air, iron = ours["air"][-36:], ours["iron"][-36:]
# The reader scales the mesh by 1e-3 (its scale switch), so the sweep prints
# the energies of a mesh 1e-9 the volume: x 1e9.
print("position  air (sweep, GetDP)            iron (sweep, GetDP)")
worst = 0.0
for k, (a, i, p) in enumerate(zip(air, iron, peer)):
    a, i = a * 1e9, i * 1e9
    worst = max(worst, abs(a - p[1]) / p[1], abs(i - p[3]) / p[3])
    print(f"{k:8d}  {a:.7e} {p[1]:.7e}   {i:.7e} {p[3]:.7e}")
print(f"largest relative difference: {worst:.2e}")
PY
