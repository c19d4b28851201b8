#!/usr/bin/env bash
# The front end's whole road: npm ci (the npm cache survives between runs),
# the production build, the unit tests (Vitest), then the browser suite
# (node's test runner, headless Debian chromium) against the real
# ombrelix-backend of the C++ build. The production build is the one the C++
# build makes for the shell to embed: its target is brought up to date
# (nothing to do right after a build) and its files copied to dist/.
#   scripts/frontend.sh [build folder]     (default: build)
# OMBRELIX_E2E_ARTIFACTS=<dir> keeps the screenshots there (default
# frontend/e2e-artifacts).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
cd "$repo/frontend"

# Vite 7 needs Node.js 20.19 or later.
node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
    { echo "frontend: Node.js $(node --version) is too old; 20.19 or later is needed" >&2; exit 1; }

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --prefer-offline --cache "${OMBRELIX_NPM_CACHE:-$HOME/.cache/ombrelix-npm}"
cmake --build "$BUILD" --target ombrelix_frontend_dist
rm -rf dist
cp -r "$BUILD/shell/embedgen/frontend-dist" dist
node tools/bundle-report.mjs
npx vitest run
# The page is served on 127.0.0.1:9988, the origin the backend admits: runs on
# one machine take turns. Beside the TAP output, the failed tests with their
# errors are listed at the end, where CI's closing lines show them.
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
status=0
OMBRELIX_BACKEND="$BUILD/bin/ombrelix-backend" flock "${TMPDIR:-/tmp}/ombrelix-frontend-e2e.lock" \
    node --test --test-concurrency=1 \
    --test-reporter=tap --test-reporter-destination=stdout \
    --test-reporter=./e2e/failureSummary.mjs --test-reporter-destination="$failures" e2e/ || status=$?
if [ "$status" -ne 0 ]; then
    echo "=== failed browser tests (browser suite exit status $status)"
    cat "$failures"
fi
exit "$status"
