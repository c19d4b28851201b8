#!/usr/bin/env bash
# Fails when libshapel.so or libgridova.so defines a dynamic symbol that
# libgmsh.so defines too. gmsh exports un-namespaced classes with the names
# of the geometry library's (GModel, GEntity, GVertex, fullMatrix, ...);
# Shapel keeps its classes in a namespace of its own so that the loader
# never binds one library's calls to the other's code. Only strong
# definitions count: weak template instances of the standard library are
# shared by design, and the linker's section markers are in every library.
#   scripts/check-gmsh-symbols.sh [build folder]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

gmsh=$(grep '^GMSH_LIBRARY:FILEPATH=' "$build_dir/CMakeCache.txt" | cut -d= -f2)
if [ -z "$gmsh" ] || [ ! -f "$gmsh" ]; then
    echo "check-gmsh-symbols: libgmsh.so not found through $build_dir/CMakeCache.txt" >&2
    exit 1
fi

strong_symbols() {
    nm -DC --defined-only "$1" |
        awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
        grep -v -x -e __bss_start -e _edata -e _end | sort -u
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strong_symbols "$gmsh" >"$work/gmsh"
status=0
for lib in shapel gridova; do
    path=$build_dir/lib/lib$lib.so
    if [ ! -f "$path" ]; then
        echo "check-gmsh-symbols: $path is missing" >&2
        status=1
        continue
    fi
    strong_symbols "$path" >"$work/$lib"
    comm -12 "$work/gmsh" "$work/$lib" >"$work/$lib.common"
    if [ -s "$work/$lib.common" ]; then
        echo "lib$lib.so defines $(wc -l <"$work/$lib.common") symbols that libgmsh.so defines too:"
        head -n 20 "$work/$lib.common"
        status=1
    else
        echo "lib$lib.so: no symbol in common with $(basename "$gmsh")"
    fi
done
exit "$status"
