#!/usr/bin/env bash
# The capacitance benchmark: the 8 x 8 matrix of eight spheres in a
# grounded box (capacitance_spheres.geo, OpenCASCADE, gmsh format 2) by
# "runnex 3d output/Kor paraext" against one "es" solve of the same mesh
# (sphere 1 at 1 V, the others and the box at 0 V); one thread, wall time
# and peak memory of each run from start to exit, and the per-port times the
# extraction prints.
#   bench/voluna/capacitance_spheres.sh [folder]   (default: build/bench-capacitance)
# The mesh is made once per folder. BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-capacitance}"
mkdir -p "$folder/output"
if [ ! -f "$folder/output/Kor.prbmsh" ]; then
    gmsh -3 -format msh2 "$root/bench/voluna/capacitance_spheres.geo" -o "$folder/spheres.msh" > "$folder/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/spheres.msh" "$folder/output/Kor.prbmsh"
fi
problem() { # $1: "ports" or "es"
    local conditions ports=""
    conditions='{"Dirichlet": {"geo_type": "p", "geo_id": 9, "name": "box", "v_type": "scalar const", "value": 0}}'
    for i in 1 2 3 4 5 6 7 8; do
        if [ "$1" = ports ]; then
            ports+="${ports:+,}{\"C_Port\": {\"name\": \"s$i\", \"domain_id_0\": -1, \"domain_id_1\": -1,
                     \"num_panel_0_id\": 1, \"panel_id_0\": [$i], \"panel_id_1\": 9}}"
        else
            conditions+=",{\"Dirichlet\": {\"geo_type\": \"p\", \"geo_id\": $i, \"name\": \"s$i\",
                          \"v_type\": \"scalar const\", \"value\": $([ $i = 1 ] && echo 1 || echo 0)}}"
        fi
    done
    local count=$([ "$1" = ports ] && echo 1 || echo 9)
    cat <<JSON
{"title": "capacitance", "Unit": "m", "mode": 2, "ProblemType": "es",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "vacuum", "id": 1, "eps_r": 1}]},
 "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": $count, "items": [$conditions]}
        $([ "$1" = ports ] && echo ", \"PortList\": {\"num\": 8, \"items\": [$ports]}")}}
JSON
}
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -m1 -A1 "Element" "$folder/output/Kor.prbmsh" | head -1
problem es > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" --quiet 3d output/Kor es > es.log 2> es_time.log)
echo "es:"; grep -E "Elapsed|Maximum resident" "$folder/es_time.log"
problem ports > "$folder/output/Kor.json"
(cd "$folder" && /usr/bin/time -v "$bin/runnex" 3d output/Kor paraext > paraext.log 2> paraext_time.log)
echo "paraext:"; grep -E "Elapsed|Maximum resident" "$folder/paraext_time.log"
grep "Circuit extraction: port" "$folder/paraext.log"
head -3 "$folder/output/Kor_primal_solution_lumped_capacitance"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
