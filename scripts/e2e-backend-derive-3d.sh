#!/usr/bin/env bash
# Derivations of a 3-D result through the backend's HTTP API with curl: a
# 40 mm box holding a 10 mm box (both of permittivity 1), meshed by gmsh
# and imported, between plates at 0 V (z = 0) and 100 V (z = 40 mm). The
# field is uniform, |E| = 100 V / 40 mm = 2500 V/m, the potential
# 100 V z / 40 mm, and the linear elements hold both exactly. The derived
# volumes, averages, integrals, minima and maxima of |E| and of the
# potential over the whole box and over the inner one are checked against
# their closed forms; every cell of every VTK file the solver wrote must
# have a positive volume, and runnex under `mpirun -n 2` on the same input
# must write the same files.
#   scripts/e2e-backend-derive-3d.sh [build folder]     (default: build)
# OMBRELIX_E2E_KEEP=1 keeps the work folder. Needs curl, jq, gmsh, mpirun
# and the Debian python3 with VTK (python3-vtk9).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)

# shellcheck source=scripts/e2e-common.sh
. "$repo/scripts/e2e-common.sh"
e2e_work_folder ombrelix-derive-3d

# 1. The mesh: the outer box less the inner one is domain 1, the inner box
# domain 2; the faces z = 0 and z = 40 carry the references 1 and 2.
cat >boxes.geo <<'EOF'
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 40, 40, 40};
Box(2) = {15, 15, 15, 10, 10, 10};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
e = 1e-3;
inner() = Volume In BoundingBox{15 - e, 15 - e, 15 - e, 25 + e, 25 + e, 25 + e};
outer() = Volume{:};
outer() -= inner();
Physical Volume(1) = {outer()};
Physical Volume(2) = {inner()};
Physical Surface(1) = {Surface In BoundingBox{-e, -e, -e, 40 + e, 40 + e, e}};
Physical Surface(2) = {Surface In BoundingBox{-e, -e, 40 - e, 40 + e, 40 + e, 40 + e}};
Mesh.MeshSizeMax = 8;
EOF
gmsh boxes.geo -3 -format msh41 -o boxes.msh >gmsh.log 2>&1 || fail "gmsh: $(tail -n 3 gmsh.log)"
"$BUILD/bin/ombrelix-msh2prbmsh" boxes.msh boxes.prbmsh >convert.log || fail "the mesh conversion failed"

e2e_start_backend --data-dir "$work/projects" --port 0 --solver-path "$BUILD/bin/runnex" \
    --postprocess-command "$BUILD/bin/ombrelix-pyvista-tool" --postprocess-args finalize-result

# 2. The electrostatic problem and its field requests, solved and published.
e2e_plates_authoring boxes 3 boxes.prbmsh 2 100 \
    '[["Mag_E", "E magnitude"], ["E_Field", "E field"], ["Potential", "Potential"]]'
expect "run accepted" 200 "$(post "/projects/$PROJECT/simulations/$SIM/runs" run.json answer.json)"
JOB=$(jq -r .jobId answer.json)
view_until '.status == "DONE" and .derivation.active_revision.state == "READY"' "the published result"

# 3. The derivations and their closed forms (millimetres; V/m and V).
# evaluation <id> <kind> <operator> <scope> [<field> <association> <component>]
evaluation() {
    local scope='{kind: "all"}'
    [ "$4" = all ] || scope="{kind: \"top_domains\", ids: [$4]}"
    local field=null
    [ $# -lt 5 ] || field="{name: \"$5\", association: \"$6\", component: \"$7\"}"
    jq -n --arg id "$1" --arg kind "$2" --arg op "$3" "{id: \$id, label: \$id, kind: \$kind, operator: \$op,
        support: \"volume\", source: {kind: \"canonical_result\"}, scope: $scope} +
        (if $field == null then {} else {field: $field} end)"
}
{
    evaluation volume measurement measure all
    evaluation inner_volume measurement measure 2
    evaluation average reduction average all Mag_E point scalar
    evaluation inner_average reduction average 2 Mag_E point scalar
    evaluation integral reduction integral all Mag_E point scalar
    evaluation inner_integral reduction integral 2 Mag_E point scalar
    evaluation cell_integral reduction integral all E_Field cell magnitude
    evaluation minimum reduction minimum all Mag_E point scalar
    evaluation inner_maximum reduction maximum 2 Mag_E point scalar
    evaluation inner_potential reduction average 2 Potential point scalar
    evaluation inner_lowest reduction minimum 2 Potential point scalar
    evaluation inner_highest reduction maximum 2 Potential point scalar
} | jq -s '{evaluations: .}' >recipe.json
expect "derivation accepted" 202 "$(post "/jobs/$JOB/derivations" recipe.json derive.json)"
OPERATION=$(jq -r .operation_id derive.json)
view_until ".derivation.latest_revision.operation_id == \"$OPERATION\"" "the posted derivation"
expect "posted derivation" READY "$(jq -r '.derivation.latest_revision | "\(.state)\(.error_message // "" | if . == "" then "" else ": " + . end)"' view.json)"
value() { jq -r ".derivation.latest_revision.values[] | select(.id == \"$1\") | .result.rows[0].values[0].value" view.json; }
# The files carry seven digits; the solver's direct solve is exact to far below.
check() {
    local got
    got=$(value "$1")
    jq -n -e --argjson a "$got" --argjson b "$2" '(($a - $b) | fabs) <= 1e-6 * ($b | fabs)' >/dev/null ||
        fail "$1: $got, want $2"
    echo "ok: $1 = $got (closed form $2)"
}
check volume 64000
check inner_volume 1000
check average 2500
check inner_average 2500
check integral 160000000
check inner_integral 2500000
check cell_integral 160000000
check minimum 2500
check inner_maximum 2500
check inner_potential 50
check inner_lowest 37.5
check inner_highest 62.5

# 4. The solver's VTK files, one request a pass in the backend's run: every
# cell of positive volume, together the 64 000 mm^3 of the box; runnex on
# the same input alone (all requests in one pass) and on two ranks writes
# the same files.
SOLVE=$(dirname "$(find "$work/projects/$PROJECT/jobs/$JOB" -path '*/attempts/s-*/work/output/Kor.json' | head -n 1)")
[ -f "$SOLVE/Kor.prbmsh" ] || fail "the solve's input is not in the job's folder"
for ranks in 1 2; do
    mkdir -p "rank$ranks/output"
    cp "$SOLVE/Kor.json" "$SOLVE/Kor.prbmsh" "$SOLVE/postprocessing.json" "rank$ranks/output/"
done
(cd rank1 && "$BUILD/bin/runnex" --quiet 3d output/Kor es >runnex.log 2>&1) || fail "runnex alone: $(tail -n 3 rank1/runnex.log)"
(cd rank2 && OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_NUM_THREADS=1 \
    timeout 300 mpirun --oversubscribe -n 2 "$BUILD/bin/runnex" --quiet 3d output/Kor es >runnex.log 2>&1) ||
    fail "runnex on two ranks: $(tail -n 3 rank2/runnex.log)"
grep -q "rank 0 reads and solves the 3-D problem" rank2/runnex.log || fail "the two ranks did not say who solves"
cat >volumes.py <<'EOF'
import sys, vtk
r = vtk.vtkUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.Update()
g = r.GetOutput()
sizes = vtk.vtkCellSizeFilter()
sizes.SetInputData(g)
sizes.Update()
v = sizes.GetOutput().GetCellData().GetArray("Volume")
solid = [v.GetValue(c) for c in range(g.GetNumberOfCells()) if g.GetCell(c).GetCellDimension() == 3]
print(len(solid), sum(1 for x in solid if x <= 0), "%.6f" % sum(solid))
EOF
request=0
for quantity in Mag_E E_Field Potential; do
    request=$((request + 1))
    pass="$SOLVE/requests/postprocessing_$request/Kor_${quantity}_POST1_0.vtk"
    file="Kor_${quantity}_POST${request}_0.vtk"
    read -r cells inverted volume <<<"$(/usr/bin/python3 volumes.py "$pass")"
    expect "$quantity: cells of no positive volume" 0 "$inverted"
    jq -n -e --argjson a "$volume" '(($a - 64000) | fabs) <= 1e-6 * 64000' >/dev/null ||
        fail "$quantity: the cells' volumes sum to $volume, want 64000"
    cmp -s "$pass" "rank1/output/$file" || fail "$file: the backend's pass and runnex alone differ"
    cmp -s "rank1/output/$file" "rank2/output/$file" || fail "$file: runnex alone and on two ranks differ"
    echo "ok: $quantity: $cells cells, all positive, $volume mm^3; the same alone and on two ranks"
done
echo "ok: 3-D derivations through the backend"
