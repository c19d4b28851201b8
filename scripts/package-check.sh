#!/usr/bin/env bash
# The Debian package from end to end, without installing it on the machine:
# CPack builds it from the build tree, dpkg-deb unpacks it into a temporary
# root, and the unpacked application is checked as installed:
# - its dependencies are run-time packages (no -dev package), with the
#   solver's, the shell's and the programs it starts (gmsh, Open MPI);
# - every program and library it holds finds its libraries inside the root
#   (none in the build tree) and no runtime path names the build tree;
# - the launcher, the desktop entry and the icon are where the desktop looks;
# - the unpacked solver host solves the capacitor example with the same
#   energy as the build tree's, and the unpacked backend answers;
# - the unpacked desktop application starts under Xvfb, solves the
#   capacitor through its backend, shows the result and leaves nothing
#   running once its window is closed (shell/tests/installed.sh).
#   scripts/package-check.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder. Needs dpkg-deb, readelf, curl, jq,
# Xvfb, xdotool and node with the front end's packages.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-package

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/package" >cpack.log 2>&1 ||
    fail "cpack failed: $(tail -n 20 cpack.log)"
deb=$(find "$work/package" -maxdepth 1 -name 'ombrelix_*_amd64.deb' | head -n 1)
[ -n "$deb" ] || fail "no package was made"
echo "ok: package $(basename "$deb"), $(du -h "$deb" | cut -f1)"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in gmsh openmpi-bin libmumps- libvtk9 libwebkit2gtk-4.1-0 libocct-foundation- libsqlite3-0; do
    grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
if tr ',' '\n' <<<"$depends" | grep -q -- '-dev\b'; then fail "a build package among the dependencies: $depends"; fi
echo "ok: $(tr ',' '\n' <<<"$depends" | wc -l) dependencies, all run-time packages"

root="$work/root"
dpkg-deb -x "$deb" "$root"
app="$root/usr/lib/ombrelix"
for f in "$root/usr/bin/ombrelix" "$root/usr/share/applications/ombrelix.desktop" \
    "$root/usr/share/icons/hicolor/96x96/apps/ombrelix.png"; do
    [ -e "$f" ] || fail "${f#"$root"} is missing"
done
expect "the launcher's target" "../lib/ombrelix/bin/ombrelix" "$(readlink "$root/usr/bin/ombrelix")"
grep -qx 'Exec=ombrelix' "$root/usr/share/applications/ombrelix.desktop" || fail "the desktop entry does not start ombrelix"

elves=0
while IFS= read -r f; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    elves=$((elves + 1))
    if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$BUILD\|$repo"; then fail "${f#"$root"} has a runtime path into the build tree"; fi
    missing=$(ldd "$f" 2>&1 | grep -E 'not found|'"$BUILD" || true)
    [ -z "$missing" ] || fail "${f#"$root"} does not find its libraries in the package: $missing"
done < <(find "$app" -type f)
echo "ok: $elves programs and libraries find their libraries inside the package"

# The capacitor example with the unpacked solver host and the build tree's.
for where in package build; do
    mkdir -p "run-$where"
    cp -r "$repo/examples/capacitor/output" "run-$where/"
    program="$app/bin/runnex"
    [ "$where" = build ] && program="$BUILD/bin/runnex"
    (cd "run-$where" && "$program" --quiet 2d output/Kor es >runnex.log 2>&1) ||
        fail "the $where's runnex failed: $(tail -n 5 "run-$where/runnex.log")"
done
energy() { grep ' energy in ' "$1/runnex.log"; }
[ -n "$(energy run-package)" ] || fail "the package's runnex printed no energy"
expect "the package's capacitor energies against the build tree's" "$(energy run-build)" "$(energy run-package)"

BUILD="$app" e2e_start_backend --data-dir "$work/projects" --port 0
expect "the package's backend lists projects" 200 "$(curl -sS -o /dev/null -w '%{http_code}' "$API/projects")"
curl -sS "$API/materials" >materials.json
shipped=$(jq '[.[] | select(.name == "Copper" or .name == "Air")] | length' materials.json 2>/dev/null || echo 0)
[ "$shipped" -ge 2 ] || fail "the package's backend does not list the shipped materials: $(head -c 300 materials.json)"
echo "ok: the package's backend lists $(jq length materials.json) materials"
kill "$BACKEND_PID"
wait "$BACKEND_PID" || true
BACKEND_PID=

# The unpacked desktop application under Xvfb, from its start to its close.
"$repo/shell/tests/installed.sh" "$app" "$BUILD" "$BUILD/installed-application.png" ||
    fail "the unpacked desktop application did not run its road"
echo "package: passed"
