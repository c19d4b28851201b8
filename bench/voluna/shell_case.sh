# shellcheck shell=bash
# The spherical shell of sphere_capacitor.geo (radii 0.5 and 1) as the
# shell benchmarks make it; sourced by shell_resistor.sh and
# postprocessing_memory.sh, which set root (the repository).
# shell_mesh FOLDER CLMAX: FOLDER/sphere.msh (gmsh format 2) and
# FOLDER/output/Kor.prbmsh, made once per folder, at the largest edge CLMAX.
shell_mesh() {
    mkdir -p "$1/output"
    if [ ! -f "$1/output/Kor.prbmsh" ]; then
        # shellcheck disable=SC2154 # root: set by the sourcing script
        sed "s/CharacteristicLengthMax = 0.025;/CharacteristicLengthMax = $2;/" \
            "$root/bench/voluna/sphere_capacitor.geo" > "$1/shell.geo"
        gmsh -3 -format msh2 "$1/shell.geo" -o "$1/sphere.msh" > "$1/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$1/sphere.msh" "$1/output/Kor.prbmsh"
    fi
    echo "mesh: $(head -3 "$1/output/Kor.prbmsh" | sed -n 's/^Node  *{\([0-9]*\)}.*/\1/p') nodes (CLMAX $2)"
}
# shell_problem CODE KEY [UNIT]: the document of problem CODE with material
# KEY 1 on the shell, 1 on the inner sphere and 0 on the outer one, in UNIT
# (default "m"; "mode" 2: the mesh's coordinates in that unit).
shell_problem() {
    cat <<JSON
{"title": "spherical shell", "Unit": "${3:-m}", "mode": 2, "ProblemType": "$1",
 "Domain": {"num": 1, "items": [{"id": 1, "name": "shell", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "shell", "id": 1, "$2": 1}]},
 "$1": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
        "Boundary Condition": {"num": 2, "items": [
          {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "inner", "v_type": "scalar const", "value": 1}},
          {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "outer", "v_type": "scalar const", "value": 0}}]}}}
JSON
}
