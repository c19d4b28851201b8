#!/usr/bin/env bash
# Job operations through the backend's HTTP API with curl: the built
# ombrelix-backend and ombrelix-pyvista-tool on a fresh projects root, with
# runnex behind a small wrapper that can hold a solve or fail it once with
# MUMPS's failure line. A SOLVE cancelled while it runs leaves its job
# CANCELED; a SOLVE failed by the failure line is retried and runs to DONE;
# the deleted job's blobs stay until the cleanup that runs before the
# backend listens removes those no record refers to any more.
#   scripts/e2e-backend-job-operations.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder. Needs curl and jq.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-job-operations

# The solver: with "hold" present it says so in "started" and waits until
# it is killed; with "fail-once" present it removes it, prints MUMPS's
# failure line and exits 0; otherwise it is runnex.
cat >solver.sh <<EOF
#!/bin/sh
if [ -e "$work/hold" ]; then
    touch "$work/started"
    while :; do sleep 0.1; done
fi
if [ -e "$work/fail-once" ]; then
    rm -f "$work/fail-once"
    printf '(Proc 0) ERROR RETURN:\\t INFOG(1)=-9\\n\\t\\t\\t\\tINFOG(2)=12\\n'
    exit 0
fi
PATH="$BUILD/bin:\$PATH" exec "$BUILD/bin/runnex" "\$@"
EOF
chmod +x solver.sh

start_backend() {
    e2e_start_backend --data-dir "$work/projects" --port 0 --solver-path "$work/solver.sh" \
        --postprocess-command "$BUILD/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result
}
start_backend
e2e_capacitor_authoring

# run: a new run of the capacitor; sets JOB and SOLVE (its operation).
run() {
    expect "run accepted" 200 "$(post "/projects/$PROJECT/simulations/$SIM/runs" run.json answer.json)"
    JOB=$(jq -r .jobId answer.json)
    view_until '[.operations[] | select(.kind == "SOLVE")] | length == 1' "the run's SOLVE operation"
    SOLVE=$(jq -r '.operations[] | select(.kind == "SOLVE") | .id' view.json)
}

# solve_attempts: the states of the SOLVE's attempts, oldest first.
solve_attempts() {
    jq -r '[.operations[] | select(.kind == "SOLVE") | .attempts[].state] | join(" ")' view.json
}

# job_artifacts <view file>: every artifact id the job view names.
job_artifacts() {
    jq -r '[.. | objects | .artifact_id? // empty] | unique | .[]' "$1"
}

# 1. A SOLVE cancelled while the solver runs.
touch hold
run
CANCELED_JOB=$JOB
view_until '.operations[] | select(.kind == "SOLVE") | .attempts[-1].state == "RUNNING"' "the held solve running"
deadline=$((SECONDS + 120))
while [ ! -e started ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
[ -e started ] || fail "the held solver never started"
expect "cancel of the running SOLVE" 202 \
    "$(curl -sS -o cancel.json -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$SOLVE/cancel")"
expect "its state" CANCEL_REQUESTED "$(jq -r .state cancel.json)"
view_until '.status == "CANCELED"' "the cancelled job"
expect "the cancelled SOLVE's attempts" CANCELED "$(solve_attempts)"
curl -sS "$API/projects/$PROJECT/job-views" >job-views.json
expect "the cancelled job in the project's job views" CANCELED \
    "$(jq -r --arg j "$JOB" '.[] | select(.job.id == $j) | .status' job-views.json)"
cp view.json canceled-view.json
rm hold

# 2. A SOLVE failed by MUMPS's failure line at exit status 0, retried.
touch fail-once
run
view_until '.status == "FAILED"' "the failed solve"
expect "the failed SOLVE's attempts" FAILED "$(solve_attempts)"
expect "its message" "$(printf 'MUMPS 求解失败：(Proc 0) ERROR RETURN:\t INFOG(1)=-9')" \
    "$(jq -r '.operations[] | select(.kind == "SOLVE") | .attempts[0].error_message' view.json)"
expect "retry of the failed SOLVE" 202 \
    "$(curl -sS -o retry.json -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$SOLVE/retry")"
view_until '.status == "DONE"' "the retried solve"
expect "the retried SOLVE's attempts" "FAILED SUCCEEDED" "$(solve_attempts)"
expect "its retry count" 1 "$(jq -r '.operations[] | select(.kind == "SOLVE") | .retry_count' view.json)"
expect "retry of the succeeded SOLVE" 409 \
    "$(curl -sS -o /dev/null -w '%{http_code}' -X POST "$API/jobs/$JOB/operations/$SOLVE/retry")"

# 3. The retried job deleted. Its blobs that no other record refers to go
# with the cleanup before the next start, once they are old enough (the
# pass spares blobs younger than an hour: their times are set back).
expect "Kor.json of the deleted job" 200 \
    "$(curl -sS -D headers.txt -o kor.json -w '%{http_code}' "$API/projects/$PROJECT/jobs/$JOB/inputs/Kor.json")"
INPUT=$(sed -n 's/^X-Artifact-ID: *\([0-9a-f]*\).*/\1/ip' headers.txt)
job_artifacts view.json >deleted.ids
job_artifacts canceled-view.json >kept.ids
echo "$INPUT" >>kept.ids
grep -vxFf kept.ids deleted.ids >gone.ids || true
[ "$(wc -l <gone.ids)" -ge 3 ] || fail "the deleted job names $(wc -l <gone.ids) blobs of its own, want its logs and results"
blob() { echo "$work/projects/blobs/${1:0:2}/$1"; }
while read -r id; do [ -f "$(blob "$id")" ] || fail "blob $id of the job missing before the deletion"; done <gone.ids
expect "job deleted" 200 "$(curl -sS -o /dev/null -w '%{http_code}' -X DELETE "$API/projects/$PROJECT/jobs/$JOB")"
expect "its view" 404 "$(curl -sS -o /dev/null -w '%{http_code}' "$API/jobs/$JOB/view")"
while read -r id; do [ -f "$(blob "$id")" ] || fail "blob $id gone before any cleanup"; done <gone.ids
kill -TERM "$BACKEND_PID"
wait "$BACKEND_PID" 2>/dev/null || true
find "$work/projects/blobs" -type f -exec touch -d '2 hours ago' {} +
start_backend
grep -q 'msg="blob cleanup completed"' backend.log || grep -q 'msg=blob cleanup completed' backend.log ||
    fail "no blob cleanup before listening"
while read -r id; do [ ! -e "$(blob "$id")" ] || fail "blob $id of the deleted job survived the cleanup"; done <gone.ids
echo "ok: the cleanup removed the deleted job's $(wc -l <gone.ids) blobs"
while read -r id; do [ -f "$(blob "$id")" ] || fail "blob $id still referred to was removed"; done <kept.ids
expect "Kor.json of the project's revision after the cleanup" 200 \
    "$(curl -sS -o /dev/null -w '%{http_code}' "$API/artifacts/$INPUT")"
JOB=$CANCELED_JOB
curl -sS "$API/jobs/$JOB/view" >view.json
expect "the cancelled job after the restart" CANCELED "$(jq -r .status view.json)"
echo "ok: job operations through the backend"
