#!/usr/bin/env bash
# ombrelix-pyvista-tool's derive on a generated 3-D result of 10^6
# hexahedra (100 x 100 x 100 cells of 1 mm, a point scalar and a cell
# vector): one clip, one slice and four reductions, the workspace laid out as
# the backend lays it out. Prints the tool's wall time and peak memory
# (GNU time) and the load average.
#   bench/postprocess/bench_derive.sh [build folder]     (default: build)
# Needs the Debian python3 with VTK (python3-vtk9) and /usr/bin/time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-bench-derive-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/input"

/usr/bin/python3 - "$work/input" <<'EOF'
import json, sys
from vtkmodules.vtkCommonCore import vtkDoubleArray, vtkIntArray, vtkPoints
from vtkmodules.vtkCommonDataModel import vtkUnstructuredGrid, VTK_HEXAHEDRON
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridWriter
n = 100
s = n + 1
points = vtkPoints()
points.SetDataTypeToDouble()
v = vtkDoubleArray(); v.SetName("V")
for k in range(s):
    for j in range(s):
        for i in range(s):
            points.InsertNextPoint(i, j, k)
            v.InsertNextValue(float(i))
grid = vtkUnstructuredGrid()
grid.SetPoints(points)
grid.Allocate(n * n * n)
e = vtkDoubleArray(); e.SetName("E"); e.SetNumberOfComponents(3)
mask = vtkIntArray(); mask.SetName("mask")
for k in range(n):
    for j in range(n):
        for i in range(n):
            a = (k * s + j) * s + i
            grid.InsertNextCell(VTK_HEXAHEDRON, 8, [a, a + 1, a + s + 1, a + s,
                                                   a + s * s, a + s * s + 1, a + s * s + s + 1, a + s * s + s])
            e.InsertNextTuple3(-1.0, 0.0, 0.0)
            mask.InsertNextValue(1)
grid.GetPointData().AddArray(v)
grid.GetCellData().AddArray(e)
grid.GetCellData().AddArray(mask)
w = vtkXMLUnstructuredGridWriter()
w.SetFileName(sys.argv[1] + "/result.vtu")
w.SetInputData(grid)
w.SetDataModeToAppended(); w.EncodeAppendedDataOff(); w.SetHeaderTypeToUInt64()
w.Write()
field = lambda name, assoc, comps: {"name": name, "association": assoc, "components": comps, "role": "physical"}
json.dump({"schema_version": 2, "result_set_id": "b" * 64, "dimension": 3,
           "canonical": {"artifact_id": "c" * 64, "path": "result.vtu"}, "domain_ids": [1], "supports": [],
           "fields": [field("V", "point", 1), field("E", "cell", 3)], "series": [], "analysis_capability_ids": []},
          open(sys.argv[1] + "/dataset.json", "w"))
def reduction(i, op):
    return {"id": op, "label": op, "kind": "reduction", "operator": op, "support": "volume",
            "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
            "field": {"name": "V", "association": "point", "component": "scalar"}}
recipe = {"schema_version": 1, "postprocessing": {},
          "view": {"filters": [{"id": "half", "type": "clip", "origin": [50, 50, 50], "normal": [1, 0, 0]},
                               {"id": "cut", "type": "slice", "origin": [50, 50, 50], "normal": [0, 0, 1]}]},
          "evaluations": [reduction(i, op) for i, op in enumerate(["average", "rms", "integral", "maximum"])]}
json.dump({"recipe": recipe, "schema_version": 1}, open(sys.argv[1] + "/recipe.json", "w"))
EOF
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/time -f 'derive: %e s wall, %M KiB peak resident' "$BUILD/bin/ombrelix-pyvista-tool" derive "$work" \
    >"$work/derive.log"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$work"/output/values/*.json; do
    jq -r '"\(.id): \(.rows[0].values[0].value)"' "$f"
done
