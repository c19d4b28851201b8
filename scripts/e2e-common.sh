# The frame of the end-to-end road scripts, sourced by them: a fresh work
# folder that becomes the current one and is removed at exit (kept with
# OMBRELIX_E2E_KEEP=1), the backend started into BACKEND_PID killed at exit,
# and the fail and expect helpers.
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
