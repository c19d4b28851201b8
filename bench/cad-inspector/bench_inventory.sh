#!/usr/bin/env bash
# ombrelix-cad-inspector's inventory of a generated STEP of 2 000 faces or
# more: a grid of 334 unit boxes (2 004 faces, 4 008 curves, 2 672 points),
# written by gmsh. Prints the inspector's wall time and peak memory (GNU
# time) for the STEP itself and for gmsh's prepared BREP with its entity
# report, gmsh's own topology run on the same STEP for scale, and the load
# average before and after.
#   bench/cad-inspector/bench_inventory.sh [build folder] [boxes]   (defaults: build, 334)
# Needs gmsh and /usr/bin/time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
BOXES=${2:-334}
inspector="$BUILD/bin/ombrelix-cad-inspector"
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-bench-inventory-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

{
    echo 'SetFactory("OpenCASCADE");'
    for ((i = 0; i < BOXES; ++i)); do
        echo "Box($((i + 1))) = {$((i % 20 * 2)), $((i / 20 % 20 * 2)), $((i / 400 * 2)), 1, 1, 1};"
    done
} > grid.geo
gmsh grid.geo -0 -o grid.step > /dev/null 2>&1

# gmsh's topology run as the backend's meshing does it (merge, entity
# report with boxes and relations, prepared BREP); no fusion is needed for
# separate boxes.
cat > topology.geo <<'GEO'
SetFactory("OpenCASCADE");
Geometry.OCCImportLabels = 0;
Merge "grid.step";
vs[] = Volume{:};
For i In {0:#vs[]-1}
  b[] = BoundingBox Volume{vs[i]};
  Printf("KORB 3 %g %g %g %g %g %g %g", vs[i], b[0], b[1], b[2], b[3], b[4], b[5]);
  f[] = Boundary { Volume{vs[i]}; };
  For j In {0:#f[]-1}
    Printf("KORF %g %g", vs[i], f[j]);
  EndFor
EndFor
fs[] = Surface{:};
For i In {0:#fs[]-1}
  b[] = BoundingBox Surface{fs[i]};
  Printf("KORB 2 %g %g %g %g %g %g %g", fs[i], b[0], b[1], b[2], b[3], b[4], b[5]);
  c[] = Boundary { Surface{fs[i]}; };
  For j In {0:#c[]-1}
    Printf("KORFC %g %g", fs[i], c[j]);
  EndFor
EndFor
cs[] = Curve{:};
For i In {0:#cs[]-1}
  b[] = BoundingBox Curve{cs[i]};
  Printf("KORB 1 %g %g %g %g %g %g %g", cs[i], b[0], b[1], b[2], b[3], b[4], b[5]);
  p[] = Boundary { Curve{cs[i]}; };
  For j In {0:#p[]-1}
    Printf("KORCP %g %g", cs[i], p[j]);
  EndFor
EndFor
ps[] = Point{:};
For i In {0:#ps[]-1}
  b[] = BoundingBox Point{ps[i]};
  Printf("KORB 0 %g %g %g %g %g %g %g", ps[i], b[0], b[1], b[2], b[3], b[4], b[5]);
EndFor
Save "prepared.brep";
GEO

measure() {  # label, command...
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o time.txt "$@" > out.log 2>&1 || { cat out.log; exit 1; }
    read -r wall kb < time.txt
    printf '%-44s %8.2f s %8.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
faces=$(grep -c '^Box' grid.geo)
echo "model: $faces boxes, $((faces * 6)) faces"
measure "gmsh topology run (merge, report, BREP)" gmsh topology.geo -parse_and_exit
mv out.log topology.log
python3 - topology.log <<'PY'
import json, sys
keys = {0: "points", 1: "curves", 2: "faces", 3: "volumes"}
bounds = {k: {} for k in keys.values()}
rel = {"face_volumes": {}, "face_curves": {}, "curve_points": {}}
for line in open(sys.argv[1]):
    w = line.split()
    if not w:
        continue
    if w[0] == "KORB":
        bounds[keys[int(w[1])]][w[2]] = [float(x) for x in w[3:9]]
    elif w[0] in ("KORF", "KORFC", "KORCP"):
        a, b = int(float(w[1])), abs(int(float(w[2])))
        if w[0] == "KORF":
            rel["face_volumes"].setdefault(str(b), []).append(a)
        else:
            rel["face_curves" if w[0] == "KORFC" else "curve_points"].setdefault(str(a), []).append(b)
json.dump({"bounds": bounds, "topology": rel}, open("prepared.brep.tags.json", "w"))
PY
measure "inspector inventory of the STEP" "$inspector" inventory --input grid.step --output step.json
measure "inspector inventory of the prepared BREP" "$inspector" inventory --input prepared.brep --output brep.json
python3 -c "import json; d=json.load(open('brep.json')); print('inventory entities:', {k: len(v) for k, v in d['entities'].items()})"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
