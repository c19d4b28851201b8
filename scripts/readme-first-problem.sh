#!/usr/bin/env bash
# Runs the commands of the README's walk-through "A first problem of your
# own" as a newcomer would, in a scratch folder whose build/bin is the built
# programs, and checks the commands of the other sections (which build,
# test or serve the repository themselves) without running them: the lines
# parse and the scripts they name exist. The section on the backend road is
# run by scripts/e2e-backend-2d.sh, which checks that it holds the README's
# lines.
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

# Sections whose commands build, test or serve the repository themselves
# (set-up, the front end): they parse and the scripts they name exist.
walk="A first problem of your own" road="Solve a 2-D problem through the backend with curl"
checked=0
while IFS= read -r title; do
    [ "$title" = "$walk" ] || [ "$title" = "$road" ] && continue
    section_commands "$title" >"$work/section.sh"
    [ -s "$work/section.sh" ] || continue
    bash -n "$work/section.sh" || { echo "FAIL: the commands of \"$title\" do not parse" >&2; exit 1; }
    for script in $(grep -o 'scripts/[a-z0-9-]*\.sh' "$work/section.sh" | sort -u); do
        [ -x "$repo/$script" ] || { echo "FAIL: \"$title\" names $script, which is not an executable script" >&2; exit 1; }
    done
    checked=$((checked + 1))
done < <(sed -n 's/^## //p' "$repo/README.md")
[ "$checked" -gt 0 ] || { echo "FAIL: the README has no set-up commands" >&2; exit 1; }
echo "ok: the commands of $checked other sections parse and name existing scripts"

section_commands "A first problem of your own" >"$work/walk-through.sh"
[ -s "$work/walk-through.sh" ] || { echo "FAIL: the README has no walk-through commands" >&2; exit 1; }
mkdir -p "$work/repo/build"
ln -s "$build/bin" "$work/repo/build/bin"
cd "$work/repo"
bash -euo pipefail "$work/walk-through.sh"
echo "ok: the walk-through ran"
