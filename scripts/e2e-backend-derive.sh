#!/usr/bin/env bash
# Derivations through the backend's HTTP API with curl: the built
# ombrelix-backend, runnex and ombrelix-pyvista-tool on a fresh projects root
# solve the parallel-plate capacitor (10 V over 2 mm: E = 5000 V/m), whose
# automatic derivation is ready; then a posted recipe (a slice, an average,
# an integral of 1, a point value) is derived by the tool's "derive", its
# files hash to their ids and hold the field, the same recipe is reused, 16
# identical requests at once make one operation and one tool run, refusals
# answer with their texts, and the solver input documents download. Then the
# backend is killed with SIGKILL during a tool run, 10 times: after each
# restart the attempt is ABANDONED and a retry derives it.
#   scripts/e2e-backend-derive.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder. Needs curl and jq.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-derive

# start_backend [tool]: the backend on a free port (the built tool by
# default).
start_backend() {
    e2e_start_backend --data-dir "$work/projects" --port 0 --solver-path "$BUILD/bin/runnex" \
        --postprocess-command "${1:-$BUILD/bin/ombrelix-pyvista-tool}" --postprocess-args finalize-result
}
start_backend

# 1. The capacitor solved; its automatic derivation is the empty one.
e2e_capacitor_authoring
expect "run accepted" 200 "$(post "/projects/$PROJECT/simulations/$SIM/runs" run.json answer.json)"
JOB=$(jq -r .jobId answer.json)
view_until '.status == "DONE" and .derivation.active_revision.state == "READY"' "the automatic derivation"
expect "automatic derivation values" 0 "$(jq '.derivation.active_revision.values | length' view.json)"
AUTOMATIC=$(jq -r .derivation.active_revision.id view.json)

# 2. A recipe: a slice through the gap, |E| averaged, 1 integrated over
# the plate, |E| at the middle.
cat >recipe.json <<'EOF'
{"view": {"filters": [{"id": "gap", "type": "slice", "origin": [5, 1, 0], "normal": [1, 0, 0]}]},
 "evaluations": [
  {"id": "avg", "label": "Average |E|", "kind": "reduction", "operator": "average", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "field": {"name": "Mag_E", "association": "point", "component": "scalar"}},
  {"id": "area", "label": "Area", "kind": "reduction", "operator": "integral", "support": "surface",
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "expressions": [{"id": "one", "label": "One", "text": "1", "bindings": null}]},
  {"id": "mid", "label": "|E| at the middle", "kind": "point", "support": "point", "point": [5, 1, 0],
   "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
   "field": {"name": "Mag_E", "association": "point", "component": "scalar"}}]}
EOF
expect "derivation accepted" 202 "$(post "/jobs/$JOB/derivations" recipe.json derive.json)"
expect "its state" PENDING "$(jq -r .state derive.json)"
OPERATION=$(jq -r .operation_id derive.json)
view_until ".derivation.active_revision.operation_id == \"$OPERATION\"" "the posted derivation"
expect "posted derivation state" READY "$(jq -r .derivation.active_revision.state view.json)"
REVISION=$(jq -r .derivation.active_revision.id view.json)
[ "$REVISION" != "$AUTOMATIC" ] || fail "the posted derivation did not make a new revision"

# 3. Its files hash to their ids; the values are the capacitor's.
jq -r '.derivation.active_revision | (.values[].resource, .artifacts[]) | "\(.artifact_id) \(.url)"' view.json >files.txt
expect "derived files" 4 "$(wc -l <files.txt)"
while read -r id url; do
    curl -sS -f -o file.bin "http://127.0.0.1:$PORT$url"
    expect "SHA-256 of $url" "$id" "$(sha256sum file.bin | cut -d' ' -f1)"
done <files.txt
value() { jq -r ".derivation.active_revision.values[] | select(.id == \"$1\") | .result.rows[0].values[0].value" view.json; }
within() { jq -n -e --argjson a "$1" --argjson b "$2" --argjson tol "$3" '(($a - $b) | fabs) <= $tol * ($b | fabs)' >/dev/null; }
within "$(value avg)" 5000 1e-9 || fail "average |E| $(value avg), want 5000"
within "$(value area)" 20 1e-12 || fail "integral of 1 $(value area), want the area 20 mm^2"
within "$(value mid)" 5000 1e-9 || fail "|E| at the middle $(value mid), want 5000"
echo "ok: average |E| $(value avg), area $(value area), |E| at the middle $(value mid)"
expect "the slice's resource" "postprocess/views/gap.vtp" \
    "$(jq -r '.derivation.active_revision.artifacts[0].role | ltrimstr("derived/")' view.json)"

# 4. The same recipe again reuses the revision; 16 identical new requests
# at once make one operation and one tool run.
expect "the same recipe again" 200 "$(post "/jobs/$JOB/derivations" recipe.json again.json)"
expect "its revision" "READY $REVISION" "$(jq -r '"\(.state) \(.revision_id)"' again.json)"
jq '.evaluations[0].operator = "maximum"' recipe.json >maximum.json
pids=()
for i in $(seq 1 16); do
    post "/jobs/$JOB/derivations" maximum.json "burst-$i.json" >"burst-$i.code" &
    pids+=($!)
done
wait "${pids[@]}"
expect "distinct answers to 16 identical requests" 1 "$(cat burst-*.json | jq -r .operation_id | sort -u | wc -l)"
BURST=$(jq -r .operation_id burst-1.json)
view_until ".derivation.active_revision.operation_id == \"$BURST\"" "the burst's derivation"
expect "DERIVE operations of the burst" 1 "$(jq "[.operations[] | select(.id == \"$BURST\")] | length" view.json)"
expect "attempts of the burst's operation" 1 "$(jq ".operations[] | select(.id == \"$BURST\") | .attempts | length" view.json)"
expect "tool runs of the burst" 1 \
    "$(grep -l "maximum" "$work"/projects/"$PROJECT"/jobs/"$JOB"/attempts/d-*/work/input/recipe.json | wc -l)"

# 5. Refusals.
jq '.evaluations[0].field.name = "H_Field"' recipe.json >unknown.json
expect "a recipe with an unknown field" 422 "$(post "/jobs/$JOB/derivations" unknown.json unknown.answer)"
expect "its text" 'invalid derivation recipe: evaluations[0].field "H_Field" (point) is not published by the selected source' \
    "$(jq -r .error unknown.answer)"
printf '[1, 2]' >list.json
expect "a list body" 400 "$(post "/jobs/$JOB/derivations" list.json list.answer)"
expect "an unknown job" 404 "$(post "/jobs/no-such-job/derivations" recipe.json none.answer)"
expect "cancel of a succeeded derivation" 409 \
    "$(curl -sS -o cancel.json -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$OPERATION/cancel")"
expect "its text" "operation is not cancelable" "$(jq -r .error cancel.json)"
expect "retry of a succeeded derivation" 409 \
    "$(curl -sS -o retry.json -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$OPERATION/retry")"
expect "its text" "operation is not retryable" "$(jq -r .error retry.json)"
expect "an operation of no job" 404 \
    "$(curl -sS -o /dev/null -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/op_none/retry")"

# 6. The solver input documents.
expect "Kor.json" 200 "$(curl -sS -D headers.txt -o kor.json -w '%{http_code}' "$API/projects/$PROJECT/jobs/$JOB/inputs/Kor.json")"
INPUT=$(sed -n 's/^X-Artifact-ID: *\([0-9a-f]*\).*/\1/ip' headers.txt)
expect "its SHA-256" "$INPUT" "$(sha256sum kor.json | cut -d' ' -f1)"
grep -qi "^ETag: \"$INPUT\"" headers.txt || fail "Kor.json without its quoted id as entity tag"
expect "postprocessing.json" 200 "$(curl -sS -o /dev/null -w '%{http_code}' "$API/projects/$PROJECT/jobs/$JOB/inputs/postprocessing.json")"
expect "kor.json" 404 "$(curl -sS -o lower.json -w '%{http_code}' "$API/projects/$PROJECT/jobs/$JOB/inputs/kor.json")"
expect "its text" "solver input file not found" "$(jq -r .error lower.json)"

# 7. SIGKILL of the backend during a tool run, 10 times. The tool is the
# built one behind a gate before its derive: it waits for the file "release"
# (at most 60 s), which the test makes only once the backend that ran it is
# dead, so the run is caught whatever the machine's load.
printf '#!/bin/sh\nif [ "$1" = derive ]; then\n    n=0\n    while [ ! -e "%s/release" ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\nfi\nexec "%s" "$@"\n' \
    "$work" "$BUILD/bin/ombrelix-pyvista-tool" >slow-tool.sh
chmod +x slow-tool.sh
kill -KILL "$BACKEND_PID"
wait "$BACKEND_PID" 2>/dev/null || true
start_backend "$work/slow-tool.sh"
for i in $(seq 1 10); do
    rm -f release
    jq --arg l "kill $i" '.evaluations[0].label = $l' recipe.json >kill.json
    expect "derivation $i accepted" 202 "$(post "/jobs/$JOB/derivations" kill.json kill.answer)"
    KILLED_OP=$(jq -r .operation_id kill.answer)
    view_until ".operations[] | select(.id == \"$KILLED_OP\") | .attempts[-1].state == \"RUNNING\"" "derivation $i running"
    kill -KILL "$BACKEND_PID"
    wait "$BACKEND_PID" 2>/dev/null || true
    start_backend "$work/slow-tool.sh"
    curl -sS "$API/jobs/$JOB/view" >view.json
    expect "attempt of derivation $i after the restart" ABANDONED \
        "$(jq -r ".operations[] | select(.id == \"$KILLED_OP\") | .attempts[-1].state" view.json)"
    touch release
    expect "retry of derivation $i" 202 \
        "$(curl -sS -o retry.json -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$KILLED_OP/retry")"
    view_until ".derivation.active_revision.operation_id == \"$KILLED_OP\"" "derivation $i retried"
    expect "derivation $i" READY "$(jq -r .derivation.active_revision.state view.json)"
done
echo "ok: derivations through the backend"
