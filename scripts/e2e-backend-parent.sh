#!/usr/bin/env bash
# The backend started by a parent ends with it: OMBRELIX_PARENT_FD names the
# read end of a pipe (here a FIFO) whose write end only the parent holds.
# The parent is killed with SIGKILL while a solve runs; the backend sees the
# pipe close, stops with 0, and the solver it started ends with it. A
# variable that names no pipe is refused at start with its reason.
#   scripts/e2e-backend-parent.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder. Needs curl and jq.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-parent
PARENT_PID=
trap 'kill -KILL $PARENT_PID 2>/dev/null || true; e2e_cleanup' EXIT

# The solver says that it started and waits until it is killed.
cat >solver.sh <<EOF
#!/bin/sh
touch "$work/started"
while :; do sleep 0.1; done
EOF
chmod +x solver.sh

# 1. A variable that names no pipe.
set +e
OMBRELIX_PARENT_FD=7 "$BUILD/bin/ombrelix-backend" --data-dir "$work/refused" --port 0 >refused.log 2>&1
status=$?
OMBRELIX_PARENT_FD=0 "$BUILD/bin/ombrelix-backend" --data-dir "$work/refused" --port 0 \
    </dev/null >not-pipe.log 2>&1
not_pipe=$?
set -e
expect "a descriptor that is not open: exit status" 1 "$status"
grep -q 'OMBRELIX_PARENT_FD="7" does not name an open descriptor' refused.log ||
    fail "the refusal did not say why: $(cat refused.log)"
expect "a descriptor that is not a pipe: exit status" 1 "$not_pipe"
grep -q 'OMBRELIX_PARENT_FD="0" is not a pipe' not-pipe.log ||
    fail "the refusal did not say why: $(cat not-pipe.log)"

# 2. The parent holds the FIFO's write end; the backend reads it as fd 3.
mkfifo parent.fifo
sleep 1000000 >parent.fifo &
PARENT_PID=$!
export OMBRELIX_PARENT_FD=3
e2e_start_backend --data-dir "$work/projects" --port 0 --solver-path "$work/solver.sh" \
    --postprocess-command "$BUILD/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result \
    3<parent.fifo
unset OMBRELIX_PARENT_FD
e2e_capacitor_authoring
expect "run accepted" 200 "$(post "/projects/$PROJECT/simulations/$SIM/runs" run.json answer.json)"
deadline=$((SECONDS + 120))
while [ ! -e started ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
[ -e started ] || fail "the solver never started"
solver=$(pgrep -f "^/bin/sh $work/solver.sh" | head -n 1)
[ -n "$solver" ] || fail "no solver process found"
grep -q OMBRELIX_PARENT_FD "/proc/$solver/environ" && fail "the solver inherited OMBRELIX_PARENT_FD"

kill -KILL "$PARENT_PID"
wait "$PARENT_PID" 2>/dev/null || true
PARENT_PID=
deadline=$((SECONDS + 60))
while kill -0 "$BACKEND_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
kill -0 "$BACKEND_PID" 2>/dev/null && fail "the backend outlived its parent"
set +e
wait "$BACKEND_PID"
status=$?
set -e
BACKEND_PID=
expect "the backend's exit status after its parent was killed" 0 "$status"
grep -q "the starting shell has ended; stopping" backend.log || fail "the backend did not say why it stopped"
deadline=$((SECONDS + 60))
while kill -0 "$solver" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
kill -0 "$solver" 2>/dev/null && fail "the solver outlived the backend"
echo "ok: the solver ended with the backend"
echo "backend parent: passed"
