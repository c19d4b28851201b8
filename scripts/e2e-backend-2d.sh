#!/usr/bin/env bash
# Solves a parallel-plate capacitor through the backend's HTTP API with curl:
# the built ombrelix-backend, runnex and ombrelix-pyvista-tool on a fresh
# projects root. The published field must be the uniform V/d. Then the
# backend is killed with SIGKILL during a solve: after a restart that job is
# FAILED with "WORKER_LOST" and a new run is published.
# Every command of the tutorial docs/tutorials/backend-curl.md is one of
# this script's, which the first step checks.
#   scripts/e2e-backend-2d.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder (projects root, logs, answers).
# Needs curl, jq and the Debian python3 with VTK (python3-vtk9).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/$(basename "$0")"
BUILD=$(cd "${1:-$repo/build}" && pwd)
started=$(date +%s%N)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-e2e

# The lines of a file with continuation lines joined and blanks squeezed.
logical_lines() {
    sed -e ':a' -e '/\\$/{N;s/\\\n[[:space:]]*/ /;ba' -e '}' "$1" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]\+/ /g'
}

# 0. The tutorial's commands are this script's: every command line of the
# page (indented code) is part of a line here. Comments and lines that
# only set variables are left out.
page="$repo/docs/tutorials/backend-curl.md"
logical_lines "$script" >script.lines
grep '^    ' "$page" >page.code || fail "$page holds no commands"
logical_lines page.code | sed -E -e '/^#/d' -e '/^([A-Za-z_]+=[^ ]* ?)+$/d' | while IFS= read -r line; do
    grep -qF -- "$line" script.lines || fail "command of the tutorial not run by $(basename "$0"): $line"
done
echo "ok: the tutorial's commands are the script's"

# Starts the backend on a free loopback port and sets API once it listens.
start_backend() {
    local offset=0
    # The log exists before the backend opens it: the polling below must not
    # race the background process's redirection.
    touch backend.log
    offset=$(stat -c %s backend.log)
    APP_SESSION_TOKEN=$TOKEN "$BUILD/bin/ombrelix-backend" --data-dir "$DATA" --port "$PORT" --solver-path "$BUILD/bin/runnex" \
        --postprocess-command "$BUILD/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result >>backend.log 2>&1 &
    BACKEND_PID=$!
    PORT=
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        PORT=$(tail -c +"$((offset + 1))" backend.log |
            sed -n 's/.*msg=listening.*addr=127\.0\.0\.1:\([0-9]*\).*/\1/p' | head -n 1)
        [ -n "$PORT" ] && break
        kill -0 "$BACKEND_PID" 2>/dev/null || fail "the backend exited at start"
        sleep 0.05
    done
    [ -n "$PORT" ] || fail "the backend never listened"
    API=http://127.0.0.1:$PORT/api
}

# The capacitor's authoring: air, 0 V on the bottom plate (boundary
# reference 1), 10 V on the top plate (reference 3) of mesh generation
# $GENERATION; and one field request, |E| at the nodes.
write_authoring() {
cat >params.json <<EOF
{"schema_version": 2, "mode": "mesh_bound",
 "model": {"dimension": 2, "problem_type": "es", "unit": "mm"},
 "solver": {"formulation": {"kind": "primal"}, "linear": {"kind": "direct", "algorithm": "mumps"}},
 "parameters": [],
 "materials": [{"id": "air", "name": "Air", "properties": {"eps_r": 1}}],
 "assignments": {
   "materials": [{"id": "m-air", "name": "Gap", "material_id": "air", "scope": {"kind": "all"}, "domain_flags": {}}],
   "boundaries": [
     {"id": "b-bottom", "name": "Bottom plate", "feature": "Dirichlet",
      "scope": {"kind": "direct", "mesh_generation_id": "$GENERATION", "members": [{"region_tag": 1}]},
      "properties": {"v_type": "scalar const", "value": 0}},
     {"id": "b-top", "name": "Top plate", "feature": "Dirichlet",
      "scope": {"kind": "direct", "mesh_generation_id": "$GENERATION", "members": [{"region_tag": 3}]},
      "properties": {"v_type": "scalar const", "value": 10}}],
   "sources": [], "ports": [], "circuits": [], "motions": [], "initial_values": []}}
EOF
cat >results.json <<'EOF'
{"schema_version": 2,
 "requests": [{"id": "r-e", "name": "E field", "kind": "field", "quantity": "Mag_E",
               "target": {"kind": "all_domains"}, "sampling": {"kind": "static"}}]}
EOF
}

# A new simulation named $NAME of the mesh file $MESH; sets SIM, VERSION
# and GENERATION.
import_mesh() {
    expect "import of $MESH" 201 "$(curl -sS -H "$AUTH" -o simulation.json -w '%{http_code}\n' -F "name=$NAME" -F problem_type=es -F dimension=2 -F "file=@$MESH" "$API/projects/$PROJECT/simulations/import")"
    SIM=$(jq -r .simulation_id simulation.json)
    VERSION=$(jq -r .authoring_version simulation.json)
    curl -sS -H "$AUTH" "$API/projects/$PROJECT/simulations/$SIM/authoring" >authoring.json
    GENERATION=$(jq -r .mesh.active authoring.json)
}

# Saves params.json and results.json as the simulation's authoring; sets VERSION.
save_authoring() {
    jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expected_authoring_version: $v, params: $p[0], result_control: $r[0]}' >save.json
    expect "authoring saved" 200 "$(curl -sS -H "$AUTH" -o saved.json -w '%{http_code}\n' -X PUT -H 'Content-Type: application/json' --data-binary @save.json "$API/projects/$PROJECT/simulations/$SIM/authoring")"
    VERSION=$(jq -r .authoring_version saved.json)
}

# Posts a run of the saved authoring; the answer in run.json, its status in STATUS.
post_run() {
    jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expectedAuthoringVersion: $v, authoredSnapshot: {params: $p[0], result_control: $r[0]}}' >run-request.json
    STATUS=$(curl -sS -H "$AUTH" -o run.json -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' --data-binary @run-request.json "$API/projects/$PROJECT/simulations/$SIM/runs")
}

# wait_for <status>: polls the view of job $JOB (at most 180 s) until its
# status is <status> or final.
wait_for() {
    local deadline=$((SECONDS + 180))
    while [ "$SECONDS" -lt "$deadline" ]; do
        curl -sS -H "$AUTH" "$API/jobs/$JOB/view" >view.json
        case "$(jq -r .status view.json)" in "$1" | DONE | FAILED | CANCELED) break ;; esac
        sleep 0.05
    done
    expect "status of job $JOB" "$1" "$(jq -r .status view.json)"
}

# Whether a solver runs with its working folder under the projects root.
# runnex restarts itself through /proc/self/exe, which renames the process:
# its command line still names it.
solver_running() {
    local pid
    for pid in $(pgrep -f "$BUILD/bin/runnex"); do
        case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in "$DATA"/*) return 0 ;; esac
    done
    return 1
}

# 1. The backend on a free port, and a project.
DATA=$work/projects PORT=0
TOKEN=$(openssl rand -hex 16)
AUTH="X-Ombrelix-Session: $TOKEN"
start_backend
expect "a request without the session token" 401 "$(curl -sS -o /dev/null -w '%{http_code}' "$API/projects")"
expect "project created" 200 "$(curl -sS -H "$AUTH" -o project.json -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' -d '{"name": "capacitor"}' "$API/projects")"
PROJECT=$(jq -r .projectId project.json)

# 2. The capacitor's mesh as a simulation: 10 mm x 2 mm of air, boundary
# references 1 (bottom), 2 (right), 3 (top) and 4 (left).
NAME=plates MESH=$repo/backend/app/tests/data/meshes/capacitor.prbmsh
import_mesh
expect "active mesh generation" m-000001 "$GENERATION"

# 3. The authoring, and a broken copy: its top plate on a reference that the
# mesh lacks. The compile refuses the copy's run with its diagnostics.
write_authoring
save_authoring
expect "copy made" 201 "$(curl -sS -H "$AUTH" -o copy.json -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' -d "{\"name\": \"broken\", \"expected_authoring_version\": \"$VERSION\"}" "$API/projects/$PROJECT/simulations/$SIM/copy")"
(
    SIM=$(jq -r .simulation.simulation_id copy.json) VERSION=$(jq -r .simulation.authoring_version copy.json)
    mkdir broken && cd broken
    sed 's/"region_tag": 3/"region_tag": 7/' ../params.json >params.json
    cp ../results.json .
    save_authoring
    post_run
    expect "run of the broken copy" 400 "$STATUS"
    expect "its diagnostic" "scope.binding_not_found" "$(jq -r '.diagnostics[0].code' run.json)"
)

# 4. The run; its job view until the result is published.
post_run
expect "run accepted" 200 "$STATUS"
JOB=$(jq -r .jobId run.json)
wait_for DONE
jq '.active_result_set | {dimension, domain_ids, fields, canonical: .canonical.url}' view.json
ARTIFACT=$(jq -r .active_result_set.canonical.artifact_id view.json)
expect "canonical result's url" "/api/artifacts/$ARTIFACT" "$(jq -r .active_result_set.canonical.url view.json)"

# 5. The canonical result: its SHA-256 is its id, its field is V/d.
curl -sS -H "$AUTH" -f -o result.vtu "$API/artifacts/$ARTIFACT"
sha256sum result.vtu
expect "SHA-256 of the result" "$ARTIFACT" "$(sha256sum result.vtu | cut -d' ' -f1)"
expect "answer to its entity tag" 304 \
    "$(curl -sS -H "$AUTH" -o /dev/null -w '%{http_code}' -H "If-None-Match: \"$ARTIFACT\"" "$API/artifacts/$ARTIFACT")"
# 10 V over 2 mm: 5000 V/m at every node. The solver writes seven
# significant digits.
/usr/bin/python3 - result.vtu 5000 <<'EOF' || fail "the published field is not V/d"
import sys
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader
reader = vtkXMLUnstructuredGridReader()
reader.SetFileName(sys.argv[1])
reader.Update()
grid = reader.GetOutput()
field = grid.GetPointData().GetArray("Mag_E")
if grid.GetNumberOfPoints() != 55 or field is None:
    sys.exit("expected Mag_E on the 55 points of the mesh")
exact = float(sys.argv[2])
error = max(abs(field.GetValue(i) - exact) for i in range(field.GetNumberOfTuples())) / exact
print(f"ok: |E| on {field.GetNumberOfTuples()} nodes within {error:.1e} of V/d = {exact:g} V/m")
sys.exit(0 if error < 1e-6 else 1)
EOF

# 5b. A local coordinate system on the material: eps_r = diag(1, 2, 3) in a
# frame turned by 90 degrees about z is diag(2, 1, 3) in global axes. The
# field between the plates runs along y, so the energy is that of eps_r = 1
# (an unturned tensor would give twice as much).
energy_run() {
    jq -n '{schema_version: 2, requests: [{id: "r-w", name: "energy", kind: "global", quantity: "energy",
            target: {kind: "all_domains"}, sampling: {kind: "static"}}]}' >results.json
    save_authoring
    post_run
    expect "$1 run accepted" 200 "$STATUS"
    JOB=$(jq -r .jobId run.json)
    wait_for DONE
    ENERGY=$(jq -r '.active_result_set.globals[] | select(.quantity == "energy") | .value' view.json)
}
write_authoring
energy_run "plain"
PLAIN=$ENERGY
jq '.coordinate_systems = [{id: "turned", name: "Turned", origin: [0, 0, 0], rotation: [0, 0, 90]}]
    | .materials[0].properties.eps_r = [1, 2, 3]
    | .assignments.materials[0].coordinate_system_id = "turned"' params.json >params-local.json
mv params-local.json params.json
energy_run "local frame"
/usr/bin/python3 -c 'import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if a > 0 and abs(a - b) <= 1e-6 * a else 1)' \
    "$PLAIN" "$ENERGY" || fail "the local frame's energy $ENERGY is not the plain one's $PLAIN"
echo "ok: energy $ENERGY J/m in the turned frame, $PLAIN J/m plain"
# The capacitor's own authoring again, for the runs below.
write_authoring
save_authoring

# 6. The backend killed during a solve: a square of 300 x 300 cells (1 mm
# wide, 90 601 nodes) solves long enough to be caught running.
PLATES=$SIM PLATES_VERSION=$VERSION
mkdir square && cd square
awk -v n=300 'BEGIN {
    s = n + 1
    printf "Version  {2}\nNode  {%d}\n", s * s
    for (j = 0; j <= n; ++j)
        for (i = 0; i <= n; ++i)
            printf "%d  %.17g  %.17g  0\n", j * s + i, i / n, j / n
    printf "\nElement  {%d}\n", 2 * n * n
    e = 0
    for (j = 0; j < n; ++j)
        for (i = 0; i < n; ++i) {
            a = j * s + i; b = a + 1; c = a + s + 1; d = a + s
            printf "%d TRI3LIN 1 %d %d %d %d 0 %d\n", e++, a, b, c, j == 0 ? 1 : 0, i == n - 1 ? 2 : 0
            printf "%d TRI3LIN 1 %d %d %d 0 %d %d\n", e++, a, c, d, i == 0 ? 4 : 0, j == n - 1 ? 3 : 0
        }
}' >square.prbmsh
NAME=square MESH=square.prbmsh
import_mesh
write_authoring
save_authoring
post_run
expect "run of the square accepted" 200 "$STATUS"
KILLED=$(jq -r .jobId run.json)
cd ..
deadline=$((SECONDS + 120))
until solver_running; do
    [ "$SECONDS" -lt "$deadline" ] ||
        fail "the solve of the square never ran: $(curl -sS -H "$AUTH" "$API/jobs/$KILLED/view" | jq -c '{status, operations}')"
    sleep 0.01
done
kill -KILL "$BACKEND_PID"
wait "$BACKEND_PID" 2>/dev/null || true
echo "ok: backend killed during the solve of job $KILLED"
# The solver's process group dies with the backend, before the solve's end.
deadline=$((SECONDS + 120))
while solver_running; do
    [ "$SECONDS" -lt "$deadline" ] || fail "a solver outlived the backend"
    sleep 0.01
done
if grep -rqs --include=solver.log "The solving process is done." "$DATA"/*/jobs/"$KILLED"; then
    fail "the solve of job $KILLED ran to its end after the backend was killed"
fi

PORT=0
start_backend
curl -sS -H "$AUTH" "$API/jobs/$KILLED/view" >killed.json
expect "killed job's status" FAILED "$(jq -r .status killed.json)"
expect "killed job's solve" "ABANDONED WORKER_LOST" \
    "$(jq -r '.operations[] | select(.kind == "SOLVE") | .attempts[0] | "\(.state) \(.reason_code)"' killed.json)"

# A new run of the capacitor after the restart publishes the same result.
SIM=$PLATES VERSION=$PLATES_VERSION
post_run
expect "run after the restart accepted" 200 "$STATUS"
JOB=$(jq -r .jobId run.json)
wait_for DONE
expect "its canonical result" "$ARTIFACT" "$(jq -r .active_result_set.canonical.artifact_id view.json)"

elapsed=$((($(date +%s%N) - started) / 1000000))
printf 'ok: the whole road took %d.%03d s\n' $((elapsed / 1000)) $((elapsed % 1000))
