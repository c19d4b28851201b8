#!/usr/bin/env bash
# Runs the commands of a tutorial page as its reader would: every indented
# line of the page (its code blocks, in order) goes into one script that
# bash runs with -euo pipefail in a scratch copy of the repository's
# folder, whose build/bin is the built programs and whose examples/ is the
# repository's. A failing command, or a failing check the page shows, fails
# the run.
#   scripts/tutorials/run-tutorial.sh PAGE [build folder]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
page=$(realpath "${1:?usage: scripts/tutorials/run-tutorial.sh PAGE [build folder]}")
build=$(cd "${2:-$repo/build}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-tutorial-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Indented lines without their indent; blank lines stay, as a here-document
# inside a code block may hold them.
awk '/^    / { print substr($0, 5); next } /^[[:space:]]*$/ { print "" }' "$page" >"$work/page.sh"
grep -q '[^[:space:]]' "$work/page.sh" || { echo "FAIL: $page has no commands" >&2; exit 1; }

mkdir -p "$work/repo/build"
ln -s "$build/bin" "$work/repo/build/bin"
ln -s "$repo/examples" "$work/repo/examples"
cd "$work/repo"
bash -euo pipefail "$work/page.sh"
echo "ok: the commands of ${page#"$repo"/} ran"
