#!/usr/bin/env bash
# The inductance benchmark: the 4 x 4 matrix of four coaxial loops with
# leads to the wall of a grounded cylinder (loops_mesh.py) by "runnex 3d
# output/Kor ms" with four "L_Port" ports against one plain "ms" solve of the
# same mesh (a current density in the first loop); one thread, wall time and
# peak memory of each run from start to exit, and the per-port times the
# extraction prints (the first holds the assembly and the factorisation of
# the vector-potential matrix, the later ones a right-hand side and one
# substitution; the steady-current source solves come before them).
#   bench/voluna/inductance_loops.sh [folder] [sectors]   (default: build/bench-inductance, 96)
# The mesh is made once per folder. BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-inductance}"
sectors="${2:-96}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    python3 "$root/bench/voluna/loops_mesh.py" "$folder/output/Kor.prbmsh" "$sectors"
fi
problem() { # $1: "ports" or "ms"
    local walls="" items="" domains="" ports=""
    for side in 1 2 3; do
        walls+="${walls:+,}{\"Dirichlet\": {\"geo_type\": \"p\", \"geo_id\": $side, \"name\": \"wall\",
                 \"v_type\": \"scalar const\", \"value\": 0}}"
    done
    for l in 1 2 3 4; do
        domains+=",{\"id\": $((l + 1)), \"name\": \"loop$l\", \"materialID\": 2, \"is_force\": false,
                   \"is_eddycurrent\": false}"
        ports+="${ports:+,}{\"L_Port\": {\"name\": \"loop$l\", \"domain_id_0\": $((l + 1)),
                 \"domain_id_1\": $((l + 1)), \"num_panel_0_id\": 1, \"num_panel_1_id\": 1,
                 \"panel_id_0\": [$((10 * l + 1))], \"panel_id_1\": [$((10 * l + 2))]}}"
    done
    if [ "$1" = ports ]; then
        items="\"PortList\": {\"num\": 4, \"items\": [$ports]}"
    else
        items="\"Source\": {\"num\": 1, \"items\": [{\"CurrentDensity\": {\"name\": \"j\", \"value\": [0, 0, 1e6],
               \"v_type\": \"vector const\", \"geo_type\": \"d\", \"geo_id\": 2}}]}"
    fi
    cat <<JSON
{"title": "loops", "Unit": "m", "mode": 2, "ProblemType": "ms",
 "Domain": {"num": 5, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false}$domains]},
 "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1},
                                  {"name": "copper", "id": 2, "mu_r": 1, "sigma": 5.8e7}]},
 "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 3, "items": [$walls]}, $items}}
JSON
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -m1 -A0 "Element" "$folder/output/Kor.prbmsh"
problem ms > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" --quiet 3d output/Kor ms > ms.log 2> ms_time.log)
echo "ms:"; grep -E "Elapsed|Maximum resident" "$folder/ms_time.log"
problem ports > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor ms > ports.log 2> ports_time.log)
echo "ms with 4 L_Port:"; grep -E "Elapsed|Maximum resident" "$folder/ports_time.log"
grep "Inductance extraction: port" "$folder/ports.log"
head -3 "$folder/output/Kor_primal_solution_lumped_inductance"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
