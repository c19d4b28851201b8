#!/usr/bin/env bash
# The real backend program with a session token under a slow-body attack
# on loopback (bench/backend/slow_body_attack.cpp): 200 connections that
# send a declared body at a byte a second for 20 s, while health and a gated
# GET /api/projects are timed every 100 ms. Prints their p50, p99 and max
# latency, their answers other than 200, what the server did with the
# attackers, and the backend's resident memory before and after.
#   bench/backend/slow_body_attack.sh [BUILD_DIR]
# Environment: SECONDS_OF_ATTACK (20), ATTACKERS (200), BACKEND_CPUS and
# CLIENT_CPUS (taskset lists, default unpinned). Not a test: run by hand.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
token=bench-attack-token
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-attack.XXXXXX")
# shellcheck source=bench/backend/backend_program.sh
. "$(dirname "$0")/backend_program.sh"

start_backend "$work/projects" "$work/backend.log"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
before=$(rss_mb)
$(pinned "${CLIENT_CPUS:-}") "$build/bin/slow_body_attack" "$port" "$token" "${SECONDS_OF_ATTACK:-20}" \
    "${ATTACKERS:-200}"
echo "backend RSS: $before MB before, $(rss_mb) MB after"
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
