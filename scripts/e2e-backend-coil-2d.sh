#!/usr/bin/env bash
# A round conductor of 10 A authored as a coil through the backend's HTTP
# API with curl: the built ombrelix-backend, runnex and ombrelix-pyvista-tool
# on a fresh projects root. The conductor (radius a = 1 mm) is the coil's
# positive side, a shell from 4a to 5a its return; in the air between them
# the published |B| must be mu0 I / (2 pi r) at r = 2a and 3a within 1 %.
#   scripts/e2e-backend-coil-2d.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder (projects root, logs, answers).
# Needs curl, jq and the Debian python3 with VTK (python3-vtk9).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-coil

# 1. The backend on a free loopback port, and a project.
touch backend.log
"$BUILD/bin/ombrelix-backend" --data-dir "$work/projects" --port 0 --solver-path "$BUILD/bin/runnex" \
    --postprocess-command "$BUILD/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result >>backend.log 2>&1 &
BACKEND_PID=$!
PORT=
for _ in $(seq 1 1200); do
    PORT=$(sed -n 's/.*msg=listening.*addr=127\.0\.0\.1:\([0-9]*\).*/\1/p' backend.log | head -n 1)
    [ -n "$PORT" ] && break
    kill -0 "$BACKEND_PID" 2>/dev/null || fail "the backend exited at start"
    sleep 0.05
done
[ -n "$PORT" ] || fail "the backend never listened"
API=http://127.0.0.1:$PORT/api
expect "project created" 200 "$(curl -sS -o project.json -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' -d '{"name": "coil"}' "$API/projects")"
PROJECT=$(jq -r .projectId project.json)

# 2. The mesh: rings of spacing a/8 to 5a; region 1 the conductor, 2 the
# air, 3 the return shell; boundary reference 1 on the rim.
/usr/bin/python3 - >coil.prbmsh <<'EOF'
import math
h, inner, air, outer = 0.125, 8, 32, 40
nodes, first, count = [(0.0, 0.0)], [0], [1]
for k in range(1, outer + 1):
    n = max(6, round(2 * math.pi * k))
    first.append(len(nodes)); count.append(n)
    shift = (k % 2) * 0.5
    nodes += [(k * h * math.cos(2 * math.pi * (i + shift) / n), k * h * math.sin(2 * math.pi * (i + shift) / n))
              for i in range(n)]
tris = []
for k in range(outer):
    region = 1 if k < inner else 2 if k < air else 3
    rim = k + 1 == outer
    if k == 0:
        tris += [(0, first[1] + i, first[1] + (i + 1) % count[1], region, 0) for i in range(count[1])]
        continue
    n_in, n_out = count[k], count[k + 1]
    s_in, s_out = (k % 2) * 0.5, ((k + 1) % 2) * 0.5
    i = o = 0
    while i < n_in or o < n_out:
        a, b = first[k] + i % n_in, first[k + 1] + o % n_out
        if o < n_out and (i >= n_in or (o + 1 + s_out) / n_out <= (i + 1 + s_in) / n_in):
            tris.append((a, b, first[k + 1] + (o + 1) % n_out, region, 1 if rim else 0)); o += 1
        else:
            tris.append((a, b, first[k] + (i + 1) % n_in, region, 0)); i += 1
print("Version  {2}\nNode  {%d}" % len(nodes))
for j, (x, y) in enumerate(nodes):
    print("%d  %.17g  %.17g  0" % (j, x, y))
print("\nElement  {%d}" % len(tris))
for e, (a, b, c, region, rim) in enumerate(tris):
    print("%d TRI3LIN %d %d %d %d 0 0 %d" % (e, region, a, b, c, rim))
EOF
expect "import of the mesh" 201 "$(curl -sS -o simulation.json -w '%{http_code}\n' -F name=coil -F problem_type=ms -F dimension=2 -F file=@coil.prbmsh "$API/projects/$PROJECT/simulations/import")"
SIM=$(jq -r .simulation_id simulation.json)
VERSION=$(jq -r .authoring_version simulation.json)
curl -sS "$API/projects/$PROJECT/simulations/$SIM/authoring" >authoring.json
GENERATION=$(jq -r .mesh.active authoring.json)

# 3. The authoring: air everywhere, A = 0 on the rim, a coil of 10 A (one
# turn) from region 1 to region 3, and |B| at the nodes.
scope() {
    printf '{"kind": "direct", "mesh_generation_id": "%s", "entity_level": "domain", "members": [{"region_tag": %s}]}' "$GENERATION" "$1"
}
cat >params.json <<EOF
{"schema_version": 2, "mode": "mesh_bound",
 "model": {"dimension": 2, "problem_type": "ms", "unit": "mm"},
 "solver": {"formulation": {"kind": "primal"}, "linear": {"kind": "direct", "algorithm": "mumps"}},
 "parameters": [],
 "materials": [{"id": "air", "name": "Air", "properties": {"mu_r": 1}}],
 "assignments": {
   "materials": [{"id": "m-air", "name": "Air", "material_id": "air", "scope": {"kind": "all"}, "domain_flags": {}}],
   "boundaries": [{"id": "b-rim", "name": "Rim", "feature": "Dirichlet",
      "scope": {"kind": "direct", "mesh_generation_id": "$GENERATION", "members": [{"region_tag": 1}]},
      "properties": {"v_type": "scalar const", "value": 0}}],
   "sources": [{"id": "s-coil", "name": "Conductor", "feature": "Coil2d", "positive": $(scope 1), "negative": $(scope 3),
      "properties": {"v_type": "scalar const", "value": 10, "num_turns": 1}}],
   "ports": [], "circuits": [], "motions": [], "initial_values": []}}
EOF
cat >results.json <<'EOF'
{"schema_version": 2,
 "requests": [{"id": "r-b", "name": "B field", "kind": "field", "quantity": "Mag_B",
               "target": {"kind": "all_domains"}, "sampling": {"kind": "static"}}]}
EOF
jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expected_authoring_version: $v, params: $p[0], result_control: $r[0]}' >save.json
expect "authoring saved" 200 "$(curl -sS -o saved.json -w '%{http_code}\n' -X PUT -H 'Content-Type: application/json' --data-binary @save.json "$API/projects/$PROJECT/simulations/$SIM/authoring")"
VERSION=$(jq -r .authoring_version saved.json)

# 4. The run, until its result is published.
jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expectedAuthoringVersion: $v, authoredSnapshot: {params: $p[0], result_control: $r[0]}}' >run-request.json
expect "run accepted" 200 "$(curl -sS -o run.json -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' --data-binary @run-request.json "$API/projects/$PROJECT/simulations/$SIM/runs")"
JOB=$(jq -r .jobId run.json)
for _ in $(seq 1 2400); do
    curl -sS "$API/jobs/$JOB/view" >view.json
    case "$(jq -r .status view.json)" in DONE | FAILED | CANCELED) break ;; esac
    sleep 0.05
done
expect "status of job $JOB" DONE "$(jq -r .status view.json)"
ARTIFACT=$(jq -r .active_result_set.canonical.artifact_id view.json)
curl -sS -f -o result.vtu "$API/artifacts/$ARTIFACT"

# 5. |B| at the nodes of the rings r = 2a and 3a (a = 1 mm), against
# mu0 I / (2 pi r): the nodal means of P1 elements a/8 wide are within 0.7 %.
/usr/bin/python3 - result.vtu <<'EOF' || fail "the published field is not mu0 I / (2 pi r)"
import math, sys
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader
reader = vtkXMLUnstructuredGridReader()
reader.SetFileName(sys.argv[1])
reader.Update()
grid = reader.GetOutput()
field = grid.GetPointData().GetArray("Mag_B")
if field is None:
    sys.exit("no Mag_B on the points")
worst = 0.0
for r_mm in (2.0, 3.0):
    exact = 4e-7 * math.pi * 10 / (2 * math.pi * r_mm * 1e-3)
    values = [field.GetValue(i) for i in range(grid.GetNumberOfPoints())
              if abs(math.hypot(*grid.GetPoint(i)[:2]) - r_mm) < 1e-6]
    if not values:
        sys.exit(f"no node at r = {r_mm} mm")
    error = max(abs(v - exact) for v in values) / exact
    worst = max(worst, error)
    print(f"r = {r_mm} mm: |B| on {len(values)} nodes within {100 * error:.2f} % of {exact:.6g} T")
sys.exit(0 if worst < 0.01 else 1)
EOF
echo "ok: the coil drives mu0 I / (2 pi r)"
