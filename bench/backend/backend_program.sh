# shellcheck shell=bash disable=SC2154  # build, token and work: set by the sourcing script
# Sourced by the backend scripts of bench/backend: the real backend program
# started on a projects root with a session token, on loopback, and stopped
# by its own process id. Expects `build` (the build folder), `token` and
# `work` (a scratch folder, removed with the backend's stop at exit).

backend_pid=
port=

# pinned CPUS: the command prefix that runs a program on those cores.
pinned() { if [ -n "$1" ]; then echo "taskset -c $1"; fi; }

# start_backend ROOT LOG [ARGUMENT...]: sets backend_pid and port once the
# backend listens (it may first read every job record of the root: up to
# 10 minutes); the arguments go to the program.
start_backend() {
    local root=$1 log=$2
    shift 2
    APP_PROJECTS_ROOT="$root" APP_PORT=0 APP_SESSION_TOKEN="$token" \
        $(pinned "${BACKEND_CPUS:-}") "$build/bin/ombrelix-backend" "$@" >"$log" 2>&1 &
    backend_pid=$!
    port=
    for _ in $(seq 1 6000); do
        port=$(sed -n 's/.*msg=listening.*addr=127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    echo "the backend did not start; its log:" >&2
    cat "$log" >&2
    exit 1
}

stop_backend() {
    if [ -n "$backend_pid" ]; then
        kill -TERM "$backend_pid" 2>/dev/null || true
        wait "$backend_pid" 2>/dev/null || true
        backend_pid=
    fi
}

# The backend's resident memory in MB.
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$backend_pid/status"; }

cleanup() {
    stop_backend
    rm -rf "$work"
}
trap cleanup EXIT
