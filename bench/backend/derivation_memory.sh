#!/usr/bin/env bash
# The backend's memory growth during a derivation, with the real backend
# program, runnex and ombrelix-pyvista-tool: a square capacitor of 2 N^2
# triangles (10 V across it) is solved and published, then a recipe of one
# clip, one slice and four reductions of |E| is posted. The backend's peak
# resident memory is reset (/proc/PID/clear_refs) just before the post and
# read (VmHWM) once the revision is READY; the growth is that peak less the
# resident memory before the post. Also the derivation's wall time and the
# values.
#   bench/backend/derivation_memory.sh [BUILD_DIR]
# Environment: N (default 700: 980 000 triangles), BACKEND_CPUS (a taskset
# list, default unpinned). Needs curl and jq. Not a test: run by hand.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
n=${N:-700}
token=bench-derivation-token
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-derivation-memory.XXXXXX")
# shellcheck source=bench/backend/backend_program.sh
. "$(dirname "$0")/backend_program.sh"

api() { curl -sS -H "X-Ombrelix-Session: $token" "$@"; }
kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$backend_pid/status"; }
# until_view JOB JQ: polls the job view until the condition holds (30 min).
until_view() {
    local deadline=$((SECONDS + 1800))
    while [ "$SECONDS" -lt "$deadline" ]; do
        api "$base/jobs/$1/view" >"$work/view.json"
        jq -e "$2" "$work/view.json" >/dev/null && return 0
        sleep 0.2
    done
    echo "gave up waiting for $2: $(jq -c '{status, derivation}' "$work/view.json")" >&2
    exit 1
}

echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
"$build/bin/square_mesh_file" "$n" "$work/square.prbmsh"
start_backend "$work/projects" "$work/backend.log" --solver-path "$build/bin/runnex" \
    --postprocess-command "$build/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result
base=http://127.0.0.1:$port/api

project=$(api -X POST -H 'Content-Type: application/json' -d '{"name": "square"}' "$base/projects" | jq -r .projectId)
api -F name=square -F problem_type=es -F dimension=2 -F "file=@$work/square.prbmsh" \
    "$base/projects/$project/simulations/import" >"$work/simulation.json"
sim=$(jq -r .simulation_id "$work/simulation.json")
version=$(jq -r .authoring_version "$work/simulation.json")
generation=$(api "$base/projects/$project/simulations/$sim/authoring" | jq -r .mesh.active)
jq -n --arg g "$generation" '{schema_version: 2, mode: "mesh_bound",
  model: {dimension: 2, problem_type: "es", unit: "mm"},
  solver: {formulation: {kind: "primal"}, linear: {kind: "direct", algorithm: "mumps"}},
  parameters: [], materials: [{id: "air", name: "Air", properties: {eps_r: 1}}],
  assignments: {materials: [{id: "m-air", name: "All", material_id: "air", scope: {kind: "all"}, domain_flags: {}}],
    boundaries: [
      {id: "b-bottom", name: "Bottom", feature: "Dirichlet", properties: {v_type: "scalar const", value: 0},
       scope: {kind: "direct", mesh_generation_id: $g, members: [{region_tag: 1}]}},
      {id: "b-top", name: "Top", feature: "Dirichlet", properties: {v_type: "scalar const", value: 10},
       scope: {kind: "direct", mesh_generation_id: $g, members: [{region_tag: 3}]}}],
    sources: [], ports: [], circuits: [], motions: [], initial_values: []}}' >"$work/params.json"
jq -n '{schema_version: 2, requests: [
  {id: "r-e", name: "E magnitude", kind: "field", quantity: "Mag_E", target: {kind: "all_domains"}, sampling: {kind: "static"}}]}' \
    >"$work/results.json"
jq -n --arg v "$version" --slurpfile p "$work/params.json" --slurpfile r "$work/results.json" \
    '{expected_authoring_version: $v, params: $p[0], result_control: $r[0]}' >"$work/save.json"
version=$(api -X PUT -H 'Content-Type: application/json' --data-binary "@$work/save.json" \
    "$base/projects/$project/simulations/$sim/authoring" | jq -r .authoring_version)
jq -n --arg v "$version" --slurpfile p "$work/params.json" --slurpfile r "$work/results.json" \
    '{expectedAuthoringVersion: $v, authoredSnapshot: {params: $p[0], result_control: $r[0]}}' >"$work/run.json"
started=$SECONDS
job=$(api -X POST -H 'Content-Type: application/json' --data-binary "@$work/run.json" \
    "$base/projects/$project/simulations/$sim/runs" | jq -r .jobId)
until_view "$job" '.status == "DONE" or .status == "FAILED"'
jq -e '.status == "DONE"' "$work/view.json" >/dev/null || { jq -c . "$work/view.json" >&2; exit 1; }
until_view "$job" '.derivation.active_revision.state == "READY"'
echo "$((2 * n * n)) triangles solved and published in $((SECONDS - started)) s"

cat >"$work/recipe.json" <<'EOF'
{"view": {"filters": [{"id": "half", "type": "clip", "origin": [0.5, 0.5, 0], "normal": [1, 0, 0]},
                      {"id": "cut", "type": "slice", "origin": [0.5, 0.5, 0], "normal": [1, 0, 0]}]},
 "evaluations": [
  {"id": "average", "label": "average", "kind": "reduction", "operator": "average", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "field": {"name": "Mag_E", "association": "point", "component": "scalar"}},
  {"id": "rms", "label": "rms", "kind": "reduction", "operator": "rms", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "field": {"name": "Mag_E", "association": "point", "component": "scalar"}},
  {"id": "maximum", "label": "maximum", "kind": "reduction", "operator": "maximum", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "field": {"name": "Mag_E", "association": "point", "component": "scalar"}},
  {"id": "area", "label": "area", "kind": "reduction", "operator": "integral", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "expressions": [{"id": "one", "label": "One", "text": "1", "bindings": null}]}]}
EOF
before=$(kib VmRSS)
echo 5 >"/proc/$backend_pid/clear_refs"
started=$(date +%s.%N)
operation=$(api -X POST -H 'Content-Type: application/json' --data-binary "@$work/recipe.json" \
    "$base/jobs/$job/derivations" | jq -r .operation_id)
until_view "$job" ".derivation.latest_revision.operation_id == \"$operation\" and
    (.derivation.latest_revision.state == \"READY\" or .derivation.latest_revision.state == \"FAILED\")"
finished=$(date +%s.%N)
peak=$(kib VmHWM)
after=$(kib VmRSS)
state=$(jq -r .derivation.latest_revision.state "$work/view.json")
[ "$state" = READY ] || { jq -c .derivation.latest_revision "$work/view.json" >&2; exit 1; }
echo "derivation READY in $(awk -v a="$started" -v b="$finished" 'BEGIN { printf "%.1f", b - a }') s:" \
    "$(jq -r '[.derivation.active_revision.values[] | "\(.id) \(.result.rows[0].values[0].value)"] | join(", ")' \
        "$work/view.json")"
awk -v b="$before" -v p="$peak" -v a="$after" 'BEGIN {
    printf "backend resident memory: %.1f MB before the post, peak %.1f MB during the derivation, %.1f MB after\n",
           b / 1024, p / 1024, a / 1024
    printf "growth during the derivation: %.1f MB\n", (p - b) / 1024 }'
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
