#!/usr/bin/env bash
# Checks that every C and C++ file git tracks keeps the layout of the
# repository's .clang-format, and lists the files that do not with the
# command that mends them. Debian's clang-format 14 (scripts/install-deps.sh)
# is the reference: another version may lay out a few constructs otherwise.
#   scripts/check-format.sh [file...]     (default: every tracked file)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp')
fi
[ ${#files[@]} -gt 0 ] || exit 0

bad=$(printf '%s\0' "${files[@]}" |
    xargs -0 -n 25 -P "$(nproc)" clang-format --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "These files do not keep the layout of .clang-format:"
    printf '  %s\n' $bad
    echo "Mend them with: clang-format -i <file>..."
    exit 1
fi
echo "${#files[@]} files keep the layout of .clang-format"
