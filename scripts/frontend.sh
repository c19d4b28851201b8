#!/usr/bin/env bash
# The front end's whole road: npm ci (the npm cache survives between runs),
# the production build, the unit tests (Vitest), then the browser suite
# (node's test runner, headless Debian chromium) against the real
# ombrelix-backend of the C++ build.
#   scripts/frontend.sh [build folder]     (default: build)
# OMBRELIX_E2E_ARTIFACTS=<dir> keeps the screenshots there (default
# frontend/e2e-artifacts).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
cd "$repo/frontend"

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --prefer-offline --cache "${OMBRELIX_NPM_CACHE:-$HOME/.cache/ombrelix-npm}"
npm run build
node tools/bundle-report.mjs
npx vitest run
OMBRELIX_BACKEND="$BUILD/bin/ombrelix-backend" node --test --test-concurrency=1 e2e/
