#!/usr/bin/env bash
# The capacitance of an isolated sphere (R = 1 m, written in millimetres as
# every mesh file is; 1 V) by "runnex 3d
# output/Kor bem-es" with the method "fem_bem_fmm": geodesic surface meshes
# of 20 f^2 flat panels (f = 32, 64, 128: 20 480, 81 920 and 327 680
# panels), the panel with itself through the multipole trees (p = 4, the
# automatic level limit). One thread; per size the wall time and peak
# memory from start to exit, the BiCGSTAB iterations, the capacitance's
# error against 4 pi eps0 R, and each fourfold step's time and memory ratios.
#   bench/voluna/sphere_capacitance_fmm.sh [folder] [f ...]   (default: build/bench-fmm-sphere 32 64 128)
# The meshes are made once per folder. BENCH_BIN names the programs' folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-fmm-sphere}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(32 64 128)
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
previous_time="" previous_memory=""
for f in "${sizes[@]}"; do
    run="$folder/f$f"
    mkdir -p "$run/output"
    [ -f "$run/output/Kor.prbmsh" ] || python3 "$root/bench/voluna/geodesic_sphere.py" "$f" 1000.0 > "$run/output/Kor.prbmsh"
    cat > "$run/output/Kor.json" <<'JSON'
{"title": "sphere", "Unit": "m", "ProblemType": "bem-es",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "void", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false, "bem": true}]},
 "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1.0}]},
 "bem-es": {"Problem Description": {"Method": "fem_bem_fmm", "Formulation": "primal", "Solver": {"type": "direct"}},
            "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "v",
                                   "v_type": "scalar const", "value": 1.0}}]}}}
JSON
    (cd "$run" && /usr/bin/time -v "$bin/runnex" 3d output/Kor bem-es > run.log 2> time.log)
    seconds=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = 60 * s + t[i]; print s}' "$run/time.log")
    memory=$(awk -F': ' '/Maximum resident/ {print $2}' "$run/time.log")
    iterations=$(awk -F': ' '/number of iterations/ {print $2}' "$run/run.log" | tail -1)
    charge=$(sed -n 's/^Q: \([^,]*\),.*/\1/p' "$run/run.log" | tail -1)
    panels=$(awk '/^Element/ {print $2}' "$run/output/Kor.prbmsh")
    error=$(python3 -c "import math; print(f'{float(\"$charge\") / (4 * math.pi * 8.8541878176e-12) - 1:.3e}')")
    line="panels $panels: ${seconds} s, peak ${memory} kB, ${iterations} iterations, C error $error"
    if [ -n "$previous_time" ]; then
        line+=$(python3 -c "print(f', time x{$seconds / $previous_time:.2f} (at most 5), memory x{$memory / $previous_memory:.2f} (at most 4.5)')")
    fi
    echo "$line"
    grep -m2 -E "^(P|Q), num_level" "$run/run.log" || true
    previous_time=$seconds previous_memory=$memory
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
