# The frame of the end-to-end road scripts, sourced by them: a fresh work
# folder that becomes the current one and is removed at exit (kept with
# OMBRELIX_E2E_KEEP=1), the backend started into BACKEND_PID killed at exit,
# the fail and expect helpers, and the backend's start, requests and the
# authorings of plates (the capacitor's among them) used by the roads that
# drive it with curl and jq.
#   e2e_work_folder <name>     sets work to ${TMPDIR:-/tmp}/<name>-XXXXXX

e2e_work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    BACKEND_PID=
    trap e2e_cleanup EXIT
    cd "$work"
}

e2e_cleanup() {
    if [ -n "$BACKEND_PID" ]; then
        kill -KILL "$BACKEND_PID" 2>/dev/null || true
        wait "$BACKEND_PID" 2>/dev/null || true
    fi
    [ -n "${OMBRELIX_E2E_KEEP:-}" ] || rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/backend.log" ]; then
        echo "--- last lines of the backend's log" >&2
        tail -n 20 "$work/backend.log" >&2
    fi
    exit 1
}

# expect <what> <expected> <actual>
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
    echo "ok: $1 = $3"
}

# e2e_start_backend <argument>...: $BUILD/bin/ombrelix-backend with these
# arguments, its output appended to backend.log; sets BACKEND_PID, PORT and
# API once it listens.
e2e_start_backend() {
    local offset
    # The log exists before the backend opens it: the polling below must not
    # race the background process's redirection.
    touch backend.log
    offset=$(stat -c %s backend.log)
    "$BUILD/bin/ombrelix-backend" "$@" >>backend.log 2>&1 &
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

# post <path> <body file> <answer file>: the status code.
post() {
    curl -sS -o "$3" -w '%{http_code}' -X POST -H 'Content-Type: application/json' --data-binary "@$2" "$API$1"
}

# view_until <jq condition> <what>: polls the job view (at most 180 s).
view_until() {
    local deadline=$((SECONDS + 180))
    while [ "$SECONDS" -lt "$deadline" ]; do
        curl -sS "$API/jobs/$JOB/view" >view.json
        jq -e "$1" view.json >/dev/null && return 0
        sleep 0.05
    done
    fail "$2: $(jq -c '{status, derivation: .derivation.latest_revision | {state, error_message}}' view.json)"
}

# e2e_plates_authoring <name> <dimension> <mesh> <plate tag> <volts> <requests>:
# a project with the mesh imported as an electrostatic simulation of air,
# 0 V on its boundary region 1 and <volts> on region <plate tag>, and its
# saved authoring with the field requests (a JSON list of quantity and
# name pairs: [["Mag_E", "E magnitude"], ...], ids r-1, r-2, ...); sets
# PROJECT, SIM and VERSION and writes the run request to run.json.
e2e_plates_authoring() {
    expect "project created" 200 "$(curl -sS -o project.json -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d "{\"name\": \"$1\"}" "$API/projects")"
    PROJECT=$(jq -r .projectId project.json)
    expect "mesh imported" 201 "$(curl -sS -o simulation.json -w '%{http_code}' -F "name=$1" -F problem_type=es -F "dimension=$2" -F "file=@$3" "$API/projects/$PROJECT/simulations/import")"
    SIM=$(jq -r .simulation_id simulation.json)
    VERSION=$(jq -r .authoring_version simulation.json)
    GENERATION=$(curl -sS "$API/projects/$PROJECT/simulations/$SIM/authoring" | jq -r .mesh.active)
    jq -n --arg g "$GENERATION" --argjson d "$2" --argjson tag "$4" --argjson volts "$5" '{schema_version: 2, mode: "mesh_bound",
      model: {dimension: $d, problem_type: "es", unit: "mm"},
      solver: {formulation: {kind: "primal"}, linear: {kind: "direct", algorithm: "mumps"}},
      parameters: [], materials: [{id: "air", name: "Air", properties: {eps_r: 1}}],
      assignments: {materials: [{id: "m-air", name: "Gap", material_id: "air", scope: {kind: "all"}, domain_flags: {}}],
        boundaries: [
          {id: "b-bottom", name: "Bottom", feature: "Dirichlet", properties: {v_type: "scalar const", value: 0},
           scope: {kind: "direct", mesh_generation_id: $g, members: [{region_tag: 1}]}},
          {id: "b-top", name: "Top", feature: "Dirichlet", properties: {v_type: "scalar const", value: $volts},
           scope: {kind: "direct", mesh_generation_id: $g, members: [{region_tag: $tag}]}}],
        sources: [], ports: [], circuits: [], motions: [], initial_values: []}}' >params.json
    jq -n --argjson q "$6" '{schema_version: 2, requests: [$q | to_entries[] |
      {id: "r-\(.key + 1)", name: .value[1], kind: "field", quantity: .value[0], target: {kind: "all_domains"}, sampling: {kind: "static"}}]}' >results.json
    jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expected_authoring_version: $v, params: $p[0], result_control: $r[0]}' >save.json
    expect "authoring saved" 200 "$(curl -sS -o saved.json -w '%{http_code}' -X PUT -H 'Content-Type: application/json' --data-binary @save.json "$API/projects/$PROJECT/simulations/$SIM/authoring")"
    VERSION=$(jq -r .authoring_version saved.json)
    jq -n --arg v "$VERSION" --slurpfile p params.json --slurpfile r results.json '{expectedAuthoringVersion: $v, authoredSnapshot: {params: $p[0], result_control: $r[0]}}' >run.json
}

# e2e_capacitor_authoring: the parallel-plate capacitor's mesh (10 V over
# 2 mm of air: E = 5000 V/m) with two field requests, |E| and E, as
# e2e_plates_authoring makes it.
e2e_capacitor_authoring() {
    e2e_plates_authoring plates 2 "$repo/backend/app/tests/data/meshes/capacitor.prbmsh" 3 10 \
        '[["Mag_E", "E magnitude"], ["E_Field", "E field"]]'
}
