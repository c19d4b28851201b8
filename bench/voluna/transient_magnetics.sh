#!/usr/bin/env bash
# The transient-magnetics benchmarks in one run, each with its goal:
#  1. linear "qmst" on the coax segment (coax_transient.sh: 100 steps of a
#     sinusoidal current, GetDP on the same mesh beside it when installed):
#     every step after the first at most 10 % of the first, the whole
#     stepping at most 12 first steps;
#  2. nonlinear "qmst" of the C-core (nonlinear_ccore_transient.sh: 50
#     steps, linear and saturable): at most 5 Newton passes a step after the
#     first, a pass at most 1.1 times a linear solve (the linear run's
#     first step: assembly, factorisation and solve; its later steps only
#     substitute);
#  3. the field-circuit march (bench_voluna_field_circuit) on the C-core's
#     mesh: 20 steps within 15 % of the first each, i.e. the march at most
#     1 + 19 x 0.15 = 3.85 times one first-step solve ("march_over_solve").
#  2b. the same nonlinear C-core on gmsh's size factor 2 (22 016
#     tetrahedra): its passes per step beside the issue's mesh.
# Run on an idle machine, from the repository root, after building runnex
# and bench_voluna_field_circuit:
#   bench/voluna/transient_magnetics.sh [folder]   (default: build/bench-transient-magnetics)
# Each part keeps its mesh and logs in its own subfolder (a mesh made once
# per folder). BENCH_BIN names the programs' folder; BENCH_CLSCALE (a gmsh
# size factor, e.g. 4) makes a coarse smoke run whose figures mean nothing.
# BENCH_PARTS picks parts on the same inputs, e.g. "coax" then "ccore fine
# march" (default "coax ccore fine march"; march uses the C-core's mesh and
# makes it when ccore did not run); BENCH_GETDP=0 leaves GetDP's coax run out.
# At a load of 35 the coax part took 20 min (GetDP 19 of them: 813 s of
# processor time) and the C-core's nonlinear run 21 min (931 s): on an idle
# machine expect about 30 min in all, some 14 for "coax", 14 for "ccore"
# and 4 for "fine march", which can run in separate idle windows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
folder="${1:-$root/build/bench-transient-magnetics}"
mkdir -p "$folder"
for program in runnex bench_voluna_field_circuit; do
    [ -x "$bin/$program" ] || { echo "build $program first (looked in $bin)" >&2; exit 1; }
done

# The goals, read from a part's printed lines.
goal() { # $1: part (coax, ccore, march), $2: its printed text file
    python3 - "$1" "$2" <<'PY'
import re, sys
part, text = sys.argv[1], open(sys.argv[2]).read()
def first(pattern, source=text):
    m = re.search(pattern, source)
    return float(m.group(1)) if m else None
def verdict(value, limit):
    return "missed (no figure)" if value is None else ("met" if value <= limit else "missed") + " (%g)" % value
if part == "coax":
    print("goal: later steps <= 10 % of the first:", verdict(first(r"\(([0-9.]+) % of the first\)"), 10))
    print("goal: whole stepping <= 12 first steps:", verdict(first(r"= ([0-9.]+) first steps"), 12))
elif part == "ccore":
    linear = text.split("nonlinear:")[0]
    nonlinear = text.split("nonlinear:")[1] if "nonlinear:" in text else ""
    most = first(r"after it at most ([0-9]+)", nonlinear)
    passes = first(r"after it at most [0-9]+, mean ([0-9.]+)", nonlinear)
    lin, nl = first(r"steps: [0-9]+, first ([0-9.]+) s", linear), first(r"mean later ([0-9.]+) s", nonlinear)
    print("goal: at most 5 Newton passes a step after the first:", verdict(most, 5))
    per_pass = nl / passes / lin if None not in (passes, lin, nl) and passes > 0 and lin > 0 else None
    print("goal: a Newton pass <= 1.1 linear solves:", verdict(per_pass, 1.1))
else:
    print("goal: march <= 3.85 first-step solves:", verdict(first(r"BM_FieldCircuitMarch/case\S*.*march_over_solve=([0-9.]+)"), 3.85))
PY
}

parts=" ${BENCH_PARTS:-coax ccore fine march} "
wanted() { [[ "$parts" == *" $1 "* ]]; }

if wanted coax; then
echo "== 1. linear qmst, coax segment"
"$root/bench/voluna/coax_transient.sh" "$folder/coax" > "$folder/coax.txt" 2>&1 || echo "the coax run failed" >> "$folder/coax.txt"
cat "$folder/coax.txt"
goal coax "$folder/coax.txt"
fi

if wanted ccore; then
echo "== 2. nonlinear qmst, C-core"
"$root/bench/voluna/nonlinear_ccore_transient.sh" "$folder/ccore" > "$folder/ccore.txt" 2>&1 ||
    echo "the C-core runs failed (see $folder/ccore/*.log)" >> "$folder/ccore.txt"
cat "$folder/ccore.txt"
goal ccore "$folder/ccore.txt"
fi

if wanted fine && [ -z "${BENCH_CLSCALE:-}" ]; then
echo "== 2b. nonlinear qmst, C-core on gmsh's size factor 2"
BENCH_CLSCALE=2 "$root/bench/voluna/nonlinear_ccore_transient.sh" "$folder/ccore-fine" > "$folder/ccore-fine.txt" 2>&1 ||
    echo "the C-core runs failed (see $folder/ccore-fine/*.log)" >> "$folder/ccore-fine.txt"
cat "$folder/ccore-fine.txt"
goal ccore "$folder/ccore-fine.txt"
fi

wanted march || exit 0
echo "== 3. field-circuit march, C-core mesh"
case_folder="$folder/field-circuit"
mkdir -p "$case_folder"
if [ ! -f "$folder/ccore/output/Kor.prbmsh" ]; then
    mkdir -p "$folder/ccore/output"
    gmsh -3 -format msh2 ${BENCH_CLSCALE:+-clscale "$BENCH_CLSCALE"} "$root/bench/voluna/nonlinear_ccore.geo" \
        -o "$folder/ccore/ccore.msh" > "$folder/ccore/gmsh.log"
    python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$folder/ccore/ccore.msh" "$folder/ccore/output/Kor.prbmsh"
fi
cp "$folder/ccore/output/Kor.prbmsh" "$case_folder/Kor.prbmsh"
cat > "$case_folder/Kor.json" <<'JSON'
{"title": "fc", "Unit": "mm", "ProblemType": "ms",
 "Domain": {"num": 4, "items": [
   {"id": 1, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": true},
   {"id": 2, "name": "window bar", "materialID": 3, "is_force": false, "is_eddycurrent": true},
   {"id": 3, "name": "return bar", "materialID": 3, "is_force": false, "is_eddycurrent": true},
   {"id": 4, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
 "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "iron", "id": 2, "mu_r": 1000.0, "sigma": 2e6},
                                  {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
 "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
   "Boundary Condition": {"num": 1, "items": [
     {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
   "Source": {"num": 0, "items": []}}}
JSON
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
BENCH_FIELD_CIRCUIT_CASE="$case_folder" "$bin/bench_voluna_field_circuit" --benchmark_filter=case \
    > "$folder/field-circuit.txt" 2>&1 || echo "the march failed" >> "$folder/field-circuit.txt"
cat "$folder/field-circuit.txt"
goal march "$folder/field-circuit.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
