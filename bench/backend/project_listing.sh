#!/usr/bin/env bash
# GET /api/projects of the real backend program under wrk, on loopback:
# 50 projects of 1 000 finished jobs each, and 50 empty projects beside
# them. For each root: requests a second, p50 and p99 latency at 8 and then
# 64 connections, and the backend's resident memory after start (and one
# listing), after the 8-connection run and after the 64-connection run.
#   bench/backend/project_listing.sh [BUILD_DIR]
# Environment: DURATION of each wrk run on the empty projects (default 15s)
# and JOBS_DURATION on the projects with jobs (60s: a listing takes seconds
# there today, and wrk counts only the requests answered within the run),
# PROJECTS (50), JOBS (1000), BACKEND_CPUS and CLIENT_CPUS (taskset lists,
# default unpinned).
# Needs wrk, curl and jq (scripts/install-deps.sh). Not a test: run by hand.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
duration=${DURATION:-15s}
jobs_duration=${JOBS_DURATION:-60s}
projects=${PROJECTS:-50}
jobs=${JOBS:-1000}
token=bench-listing-token
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-listing.XXXXXX")
# shellcheck source=bench/backend/backend_program.sh
. "$(dirname "$0")/backend_program.sh"

# run_wrk CONNECTIONS DURATION: one line of figures from wrk's latency report.
run_wrk() {
    local connections=$1 threads=$(( $1 < 4 ? $1 : 4 )) out
    out=$($(pinned "${CLIENT_CPUS:-}") wrk -t "$threads" -c "$connections" -d "$2" --timeout 300s --latency \
        -H "X-Ombrelix-Session: $token" "http://127.0.0.1:$port/api/projects")
    awk -v c="$connections" -v d="$2" '
        /Requests\/sec/ { rps = $2 }
        /^ +50%/ { p50 = $2 }
        /^ +99%/ { p99 = $2 }
        /requests in/ { n = $1 }
        /Non-2xx/ { bad = $NF }
        /Socket errors/ { errors = $0; sub(/^ *Socket errors: */, "", errors) }
        END { printf "  %2d connections, %s: %s req/s, p50 %s, p99 %s (%s requests, %s not 2xx%s)\n",
                     c, d, rps, p50, p99, n, bad == "" ? 0 : bad, errors == "" ? "" : ", socket errors " errors }' <<<"$out"
}

# measure NAME JOBS_PER_PROJECT DURATION
measure() {
    local name=$1 per_project=$2 root="$work/$1" log="$work/$1.log"
    "$build/bin/listing_fixture" "$root" "$projects" "$per_project" >/dev/null
    local started=$SECONDS
    start_backend "$root" "$log"
    local listed
    listed=$(curl -sf -H "X-Ombrelix-Session: $token" "http://127.0.0.1:$port/api/projects" |
        jq -r '"\(length) listed, \([.[].job_count] | add) jobs counted"')
    local first_ms
    first_ms=$(curl -sf -o /dev/null -w '%{time_total}' -H "X-Ombrelix-Session: $token" \
        "http://127.0.0.1:$port/api/projects" | awk '{ printf "%.1f", $1 * 1000 }')
    echo "$name: $projects projects of $per_project jobs ($listed; listening $(( SECONDS - started )) s after" \
        "start; one listing alone ${first_ms} ms)"
    local before after8 after64
    before=$(rss_mb)
    run_wrk 8 "$3"
    after8=$(rss_mb)
    run_wrk 64 "$3"
    after64=$(rss_mb)
    echo "  backend RSS: ${before} MB before, ${after8} MB after 8 connections, ${after64} MB after 64" \
        "(growth $(awk -v a="$after64" -v b="$before" 'BEGIN { printf "%.1f", a - b }') MB)"
    stop_backend
}

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
measure empty 0 "$duration"
measure jobs "$jobs" "$jobs_duration"
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
