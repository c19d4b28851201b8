#!/usr/bin/env bash
# GET /api/projects/{id}/job-views of the real backend program under wrk, on
# loopback: one project whose capacitor simulation (0 V and 10 V on the
# plates, one field request) has run JOBS times with the real solver host
# and post-processing tool. Prints requests a second, p50 and p99 latency at
# 1 and then 8 connections, the bytes of one answer and the time of one list
# built afresh after a write (no list kept); with PERF_OUT set,
# records the backend with perf (call graphs) during the 8-connection run.
#   bench/backend/job_views.sh [BUILD_DIR]
# Environment: DURATION of each wrk run (default 15s), JOBS (200), SLOTS
# (run slots while the jobs solve, 4), BACKEND_CPUS and CLIENT_CPUS (taskset
# lists, default unpinned), PERF_OUT (a perf.data path, default none).
# Needs wrk, curl and jq (scripts/install-deps.sh). Not a test: run by hand.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
duration=${DURATION:-15s}
jobs=${JOBS:-200}
token=bench-job-views-token
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-job-views.XXXXXX")
mesh="$here/../../backend/app/tests/data/meshes/capacitor.prbmsh"
# shellcheck source=bench/backend/backend_program.sh
. "$here/backend_program.sh"

api() {
    local method=$1 path=$2
    shift 2
    curl -sf -X "$method" -H "X-Ombrelix-Session: $token" "$@" "http://127.0.0.1:$port/api$path"
}

# The capacitor's study (bench/backend/capacitor_plates.json) on mesh generation $1.
params() {
    jq -c --arg g "$1" '.assignments.boundaries[].scope.mesh_generation_id = $g' "$here/capacitor_plates.json"
}
result_control='{"schema_version":2,"requests":[{"id":"r-e","name":"E field","kind":"field",
 "quantity":"Mag_E","target":{"kind":"all_domains"},"sampling":{"kind":"static"}}]}'

# Makes the project and its simulation and runs it $jobs times; sets project.
make_jobs() {
    project=$(api POST /projects -H 'Content-Type: application/json' -d '{"name":"bench"}' | jq -r .projectId)
    local sims="/projects/$project/simulations" imported sim generation body saved run
    imported=$(api POST "$sims/import" -F name=plates -F problem_type=es -F dimension=2 \
        -F "file=@$mesh;filename=capacitor.prbmsh")
    sim=$(jq -r .simulation_id <<<"$imported")
    generation=$(api GET "$sims/$sim/authoring" | jq -r .mesh.active)
    body=$(jq -cn --arg v "$(jq -r .authoring_version <<<"$imported")" --argjson p "$(params "$generation")" \
        --argjson r "$result_control" '{expected_authoring_version: $v, params: $p, result_control: $r}')
    saved=$(api PUT "$sims/$sim/authoring" -H 'Content-Type: application/json' -d "$body")
    run=$(jq -cn --arg v "$(jq -r .authoring_version <<<"$saved")" --argjson p "$(params "$generation")" \
        --argjson r "$result_control" '{expectedAuthoringVersion: $v, authoredSnapshot: {params: $p, result_control: $r}}')
    for _ in $(seq 1 "$jobs"); do
        api POST "$sims/$sim/runs" -H 'Content-Type: application/json' -d "$run" >/dev/null
    done
    local active
    for _ in $(seq 1 6000); do
        active=$(api GET "/projects/$project/job-views" |
            jq '[.[] | select(.status == "QUEUED" or .status == "RUNNING" or .status == "POSTPROCESS")] | length')
        [ "$active" = 0 ] && break
        sleep 0.5
    done
    echo "jobs: $(api GET "/projects/$project/job-views" |
        jq -r 'group_by(.status) | map("\(length) \(.[0].status)") | join(", ")')"
}

# run_wrk CONNECTIONS: one line of figures from wrk's latency report.
run_wrk() {
    local connections=$1 out
    out=$($(pinned "${CLIENT_CPUS:-}") wrk -t "$connections" -c "$connections" -d "$duration" --timeout 60s \
        --latency -H "X-Ombrelix-Session: $token" "http://127.0.0.1:$port/api/projects/$project/job-views")
    awk -v c="$connections" -v d="$duration" '
        /Requests\/sec/ { rps = $2 }
        /^ +50%/ { p50 = $2 }
        /^ +99%/ { p99 = $2 }
        /requests in/ { n = $1 }
        /Non-2xx/ { bad = $NF }
        END { printf "  %d connection%s, %s: %s req/s, p50 %s, p99 %s (%s requests, %s not 2xx)\n",
                     c, c == 1 ? "" : "s", d, rps, p50, p99, n, bad == "" ? 0 : bad }' <<<"$out"
}

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
APP_SOLVER_PATH="$build/bin/runnex" APP_POSTPROCESS_COMMAND="$build/bin/ombrelix-pyvista-tool" \
    APP_POSTPROCESS_ARGS=finalize-result APP_MAX_CONCURRENT_JOBS=${SLOTS:-4} \
    start_backend "$work/root" "$work/backend.log"
make_jobs
# A rebuilt index is a metadata commit: the next list is built afresh.
api POST /jobs/index/rebuild >/dev/null
fresh_ms=$(curl -sf -o /dev/null -w '%{time_total}' -H "X-Ombrelix-Session: $token" \
    "http://127.0.0.1:$port/api/projects/$project/job-views" | awk '{ printf "%.1f", $1 * 1000 }')
bytes=$(api GET "/projects/$project/job-views" | wc -c)
echo "one answer: $bytes bytes; one list built afresh after a write: $fresh_ms ms"
run_wrk 1
if [ -n "${PERF_OUT:-}" ]; then
    perf record -g -o "$PERF_OUT" -p "$backend_pid" 2>/dev/null &
    perf_pid=$!
fi
run_wrk 8
if [ -n "${PERF_OUT:-}" ]; then
    kill -INT "$perf_pid"
    wait "$perf_pid" || true
fi
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
