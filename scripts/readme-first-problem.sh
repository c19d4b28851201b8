#!/usr/bin/env bash
# Runs the commands of the README's walk-through "A first problem of your
# own" as a newcomer would, in a scratch folder whose build/bin is the built
# programs, and checks the set-up section's commands (which build and test
# the repository themselves) without running them: the scripts they name
# exist and the lines parse. The section on the backend road is run by
# scripts/e2e-backend-2d.sh, which checks that it holds the README's lines.
#   scripts/readme-first-problem.sh [build folder]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The indented command lines of one README section, without their indent.
section_commands() {
    awk -v title="## $1" '/^## / { inside = ($0 == title) } inside && /^    / { print substr($0, 5) }' \
        "$repo/README.md"
}

section_commands "Set-up on a fresh Debian 12 machine" >"$work/setup.sh"
[ -s "$work/setup.sh" ] || { echo "FAIL: the README has no set-up commands" >&2; exit 1; }
bash -n "$work/setup.sh"
for script in $(grep -o 'scripts/[a-z0-9-]*\.sh' "$work/setup.sh" | sort -u); do
    [ -x "$repo/$script" ] || { echo "FAIL: the set-up names $script, which is not an executable script" >&2; exit 1; }
done
echo "ok: the set-up commands parse and name existing scripts"

section_commands "A first problem of your own" >"$work/walk-through.sh"
[ -s "$work/walk-through.sh" ] || { echo "FAIL: the README has no walk-through commands" >&2; exit 1; }
mkdir -p "$work/repo/build"
ln -s "$build/bin" "$work/repo/build/bin"
cd "$work/repo"
bash -euo pipefail "$work/walk-through.sh"
echo "ok: the walk-through ran"
