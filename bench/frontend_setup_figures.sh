#!/usr/bin/env bash
# The set-up figures of the front end in one command: opening the material
# library of 500 entries (goal 300 ms) and a scope pick of 1 000 faces (goal:
# the member list complete in the first frame, 16.7 ms), each in headless
# Chromium against the real backend of the build.
#   bench/frontend_setup_figures.sh [runs (10)] [build folder (build)]
# It brings the backend and the production front end of the build up to date
# (the same target the shell embeds), copies that front end to frontend/dist,
# then runs bench/frontend_material_library.mjs and
# bench/frontend_scope_pick.mjs one after the other; each prints its runs'
# median and maximum with the load average. Take the figures on an otherwise
# idle machine. The page is served on 127.0.0.1:9988: the run waits its turn
# behind the browser suite's lock.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
build=$(cd "${2:-$repo/build}" && pwd)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "runs must be a positive integer: $runs" >&2; exit 2; }

cmake --build "$build" --target ombrelix-backend ombrelix_frontend_dist
rm -rf "$repo/frontend/dist"
cp -r "$build/shell/embedgen/frontend-dist" "$repo/frontend/dist"
[[ -d "$repo/frontend/node_modules/playwright-core" ]] ||
    { echo "frontend/node_modules is missing: run npm ci in frontend/ first" >&2; exit 1; }

export OMBRELIX_BACKEND="$build/bin/ombrelix-backend"
lock="${TMPDIR:-/tmp}/ombrelix-frontend-e2e.lock"
echo "== material library ($runs openings)"
flock "$lock" node "$repo/bench/frontend_material_library.mjs" "$runs"
echo "== scope pick ($runs picks)"
flock "$lock" node "$repo/bench/frontend_scope_pick.mjs" "$runs"
