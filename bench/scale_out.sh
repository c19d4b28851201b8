#!/usr/bin/env bash
# Rank scaling of the distributed assembly, one table per case:
#   bench/scale_out.sh [rank counts (1 2 4 8)]
# Environment: THREADS (OMP_NUM_THREADS and OPENBLAS_NUM_THREADS per rank,
# default 1), REPEATS (default 3), CASES (default "coax2d sphere3d coax3d";
# "ironsphere3d", "coaxsteps2d", "ironsteps2d", "coaxharmonic2d",
# "eddysphere3d", "ironeddysphere3d", "ironstepsphere3d", "hsteps2d",
# "heatsteps2d" and "heatsphere3d" are the others),
# RINGS (rings per mm of the 2-D coax, default 86: about 583 000 nodes),
# BIND (mpirun's --bind-to, default none: Open MPI binds two ranks to cores
# 0 and 1 whatever CPU set it runs in; "core" on a machine of its own),
# SPHERE_DIR, COAX3D_DIR and IRON_DIR (the 3-D cases' folders, default
# build/bench-sphere, build/bench-coax and build/bench-ironsphere, the first
# two the scripts' own; a missing mesh is made there by gmsh as those
# scripts make it), IRON_SCALE (gmsh's size factor of the iron sphere's
# mesh, default 0.6: about 91 000 nodes and 569 000 tetrahedra) and IRON_H0
# (its imposed field in A/m, default 3e5), STEP_RINGS (rings per mm of the
# transient 2-D coax, default 43: about 146 000 nodes), STEPS (its time
# steps, default 20), IRON_STEPS (the saturable coax's steps, default 5),
# HARMONIC_RINGS (rings per mm of the time-harmonic
# 2-D coax, default 86), EDDY_DIR (the eddy-current sphere's folder, default
# build/bench-eddy-sphere, bench/voluna/sphere_eddy.sh's) and EDDY_SCALE
# (gmsh's size factor of its mesh, default 0.72 as that script's: about
# 150 000 tetrahedra), IRON_EDDY_DIR (the saturable eddy-current sphere's
# folder, default build/bench-iron-eddy-sphere), IRON_EDDY_SCALE (gmsh's
# size factor of its mesh, default 1: about 56 000 tetrahedra), IRON_EDDY_H0
# (its field in A/m, default 2.5e4) and IRON_EDDY_SIGMA (its conductivity,
# default 3.5e7 S/m), IRON_STEP_DIR (the saturable sphere's transient
# folder, default build/bench-iron-step-sphere), IRON_STEP_SCALE,
# IRON_STEP_H0 and IRON_STEP_STEPS (its mesh's size factor, field and time
# steps: iron_step_sphere below).
# Cases: the 2-D coax (`runnex 2d output/Kor ms`, written by
# planix_coax_case), the 3-D spherical capacitor (`runnex 3d output/Kor es`,
# the mesh of bench/voluna/sphere_capacitor.sh) and the 3-D coax (`runnex 3d
# output/Kor ms`, the mesh of bench/voluna/coax_magnetostatic.sh); each
# script's folder under build/ is reused when it holds a mesh; and the
# saturable iron sphere (`runnex 3d output/Kor ms`, the reduced scalar
# potential "dual": the box mesh of bench/voluna/sphere_fembem_ms.geo read
# in metres (the reader scales the file's millimetres), the
# sphere's curve B = mu0 (H + 99 H1 atan(H / H1)), H1 = 8 kA/m, in the
# uniform field IRON_H0 along z, phi = 0 on the box's sides), solved by the
# relaxed fixed-point passes, each of which the ranks assemble; and the
# transient 2-D coax (`runnex 2d output/Kor qmst`: the coax mesh, its inner
# conductor of copper, sigma = 5.8e7 S/m, carrying the current density
# switched on at t > 0, STEPS backward-Euler steps of 0.1 ms, as
# bench/planix/bench_transient_coax.cpp runs it), whose step matrix the
# ranks factorise once (one rank's road factorises it once too, silently:
# its MUMPS phases show as "-"); the time-harmonic 2-D coax (`runnex 2d
# output/Kor qms`: the same copper conductor carrying the current density
# as a 20 kHz phasor, its skin depth 0.47 mm in the 1 mm radius), whose
# complex matrix the ranks assemble; and the eddy-current sphere (`runnex 3d
# output/Kor qms`, bench/voluna/sphere_eddy.sh's case: an aluminium sphere
# in a uniform 50 Hz field, the linear complex a-v solve the ranks assemble);
# and the same sphere of saturable iron (`runnex 3d output/Kor qms`: the
# iron sphere's curve, IRON_EDDY_SIGMA, IRON_EDDY_H0 along z), solved by the
# relaxed fixed-point passes on its effective curve, each of which the
# ranks assemble; and a saturable sphere's transient (`runnex 3d output/Kor
# qmst`: iron_step_sphere below), whose Newton passes the ranks assemble;
# and the h-oriented steps of the transient 2-D coax's mesh (`runnex 2d
# output/Kor qmst` dual with in-plane currents: coax_h_steps_json below),
# whose step matrix the ranks factorise once; and the transient heat on the
# same mesh (`runnex 2d output/Kor hct`: coax_heat_json below), whose step
# matrix K + C / dt is factorised once on either road.
# Per rank count and case it prints the median of the repeats: MUMPS's
# analysis, factorisation and solve ("Elapsed time in ... driver", rank 0),
# the distributed assembly, the broadcast of the pass values and the sum of
# the right-hand sides onto rank 0 (the "Distributed system:" lines), the
# block send that remains on rank 0, runnex's wall time, rank 0's peak and
# the largest peak of the other ranks, the energy against the one-rank
# run's (relative; from the printed energies, six digits), whether rank 0
# announced the distributed assembly ("spread"), and every rank's peak
# resident memory (getrusage's maximum through GNU time, one file per rank;
# medians per rank, rank 0 first). Beneath each case's table, rank 0's
# phases as runnex --verbose stamps them ("phase <name>: <s> s", summed over
# the run; medians): the read, the numbering (in 3-D on the electrostatic
# road only; elsewhere it counts in the next phase), rank 0's assembly (the
# distributed one with its pass values and right-hand side), the blocks'
# packing and send, MUMPS's three steps as rank 0 sees them, the
# post-processing, the writing of the result files, and the rest of the
# wall time (start-up, MPI's start and end, freeing at exit). For scale,
# GetDP (one process, MUMPS, one thread) runs once per case on the same mesh in the same run, with the
# cases' own problem files (bench/planix/peers/coax.pro,
# bench/voluna/sphere_capacitor_getdp.pro, bench/voluna/coax_getdp.pro): its
# wall time, peak and energy against runnex's one-rank energy; GETDP=0 leaves
# it out, as does a machine without getdp. Take the figures on an otherwise
# idle machine: the load average is printed before and after. Run from the
# repository root after a build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
threads=${THREADS:-1}
repeats=${REPEATS:-3}
cases=${CASES:-"coax2d sphere3d coax3d"}
rings=${RINGS:-86}
bind=${BIND:-none}
bin="$root/build/bin"
for program in runnex planix_coax_case; do
    [ -x "$bin/$program" ] || { echo "missing $bin/$program: build first" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

export OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d "${TMPDIR:-/tmp}/scale_out_XXXXXX")
trap 'rm -rf "$work"' EXIT

# The case folder (with output/Kor.json and the mesh) and runnex's words.
prepare() {
    case $1 in
    coax2d)
        [ -d "$work/coax2d/output" ] || "$bin/planix_coax_case" "$work/coax2d" "$rings" >/dev/null
        echo "$work/coax2d 2d ms" ;;
    coaxsteps2d)
        if [ ! -d "$work/coaxsteps2d/output" ]; then
            "$bin/planix_coax_case" "$work/coaxsteps2d" "${STEP_RINGS:-43}" >/dev/null
            coax_steps_json "$work/coaxsteps2d/output/Kor.json" "${STEPS:-20}"
        fi
        echo "$work/coaxsteps2d 2d qmst" ;;
    ironsteps2d)
        if [ ! -d "$work/ironsteps2d/output" ]; then
            "$bin/planix_coax_case" "$work/ironsteps2d" "${STEP_RINGS:-43}" >/dev/null
            coax_steps_json "$work/ironsteps2d/output/Kor.json" "${IRON_STEPS:-5}" iron
        fi
        echo "$work/ironsteps2d 2d qmst" ;;
    coaxharmonic2d)
        if [ ! -d "$work/coaxharmonic2d/output" ]; then
            "$bin/planix_coax_case" "$work/coaxharmonic2d" "${HARMONIC_RINGS:-86}" >/dev/null
            coax_harmonic_json "$work/coaxharmonic2d/output/Kor.json"
        fi
        echo "$work/coaxharmonic2d 2d qms" ;;
    hsteps2d)
        if [ ! -d "$work/hsteps2d/output" ]; then
            "$bin/planix_coax_case" "$work/hsteps2d" "${STEP_RINGS:-43}" >/dev/null
            coax_h_steps_json "$work/hsteps2d/output/Kor.json" "${STEPS:-20}"
        fi
        echo "$work/hsteps2d 2d qmst" ;;
    heatsteps2d)
        if [ ! -d "$work/heatsteps2d/output" ]; then
            "$bin/planix_coax_case" "$work/heatsteps2d" "${STEP_RINGS:-43}" >/dev/null
            coax_heat_json "$work/heatsteps2d/output/Kor.json" "${STEPS:-20}"
        fi
        echo "$work/heatsteps2d 2d hct" ;;
    sphere3d)
        local f="${SPHERE_DIR:-$root/build/bench-sphere}"
        mesh3d "$f" sphere_capacitor.geo sphere.msh sphere_capacitor_es.json >&2
        echo "$f 3d es" ;;
    heatsphere3d)
        local f="${SPHERE_DIR:-$root/build/bench-sphere}"
        mesh3d "$f" sphere_capacitor.geo sphere.msh sphere_capacitor_es.json >&2
        mkdir -p "$work/heatsphere3d/output"
        ln -sf "$f/output/Kor.prbmsh" "$work/heatsphere3d/output/Kor.prbmsh"
        sphere_heat_json "$work/heatsphere3d/output/Kor.json" "${STEPS:-10}"
        echo "$work/heatsphere3d 3d hct" ;;
    coax3d)
        local f="${COAX3D_DIR:-$root/build/bench-coax}"
        mesh3d "$f" coax_segment.geo coax.msh coax_segment_ms.json >&2
        echo "$f 3d ms" ;;
    ironsphere3d)
        local f="${IRON_DIR:-$root/build/bench-ironsphere}"
        iron_sphere "$f" >&2
        echo "$f 3d ms" ;;
    eddysphere3d)
        local f="${EDDY_DIR:-$root/build/bench-eddy-sphere}"
        eddy_sphere "$f" >&2
        echo "$f 3d qms" ;;
    ironeddysphere3d)
        local f="${IRON_EDDY_DIR:-$root/build/bench-iron-eddy-sphere}"
        iron_eddy_sphere "$f" >&2
        echo "$f 3d qms" ;;
    ironstepsphere3d)
        local f="${IRON_STEP_DIR:-$root/build/bench-iron-step-sphere}"
        iron_step_sphere "$f" >&2
        echo "$f 3d qmst" ;;
    esac
}

# coax_steps_json <file> <steps> [iron]: the transient coax's problem file
# (the current density of the static coax case, 1e6 A/m^2, switched on);
# with "iron" its conductor of saturable steel instead (B = H / (2000 mu0) +
# 500 A/m (B / 1.5 T)^12 inverted, 2e6 S/m) carrying 5e6 A/m^2, beyond the
# curve's knee at its surface.
coax_steps_json() {
    local metal='{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7}' density=1e6
    if [ "${3:-}" = iron ]; then
        metal=$(python3 -c '
import json, math
b = [0.1 * k for k in range(27)]
h = [v / (2000 * 4e-7 * math.pi) + 500 * (v / 1.5) ** 12 for v in b]
print(json.dumps({"name": "steel", "id": 1, "mu_r": {"bh_curve": {"num": len(b), "H": h, "B": b}}, "sigma": 2e6}))')
        density=5e6
    fi
    cat >"$1" <<JSON
{"title": "coaxial cable, switched on", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    $metal,
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": 1e-4, "steps": $2}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": "(t>0)*$density", "v_type": "expression", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 0.0}}]}
  }
}
JSON
}

# coax_h_steps_json <file> <steps>: the h-oriented transient on the coax's
# mesh: both regions conductors (a copper core, 5.8e7 S/m, in a shell of 1e6
# S/m and mu_r 4), H = 1 kA/m held on the shield from t = 0 diffusing in,
# steps of 0.1 ms.
coax_h_steps_json() {
    cat >"$1" <<JSON
{"title": "coaxial cable, its surface field diffusing in", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "shell", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
    {"name": "shell", "id": 2, "mu_r": 4.0, "sigma": 1e6}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "dual", "inplaneE": true},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": 1e-4, "steps": $2}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 1000.0}}]}
  }
}
JSON
}

# coax_heat_json <file> <steps>: the transient heat on the coax's mesh: a
# copper core heated by 1e7 W/m^3 in a polymer sheath, the shield held at
# 300 K, everything at 300 K at t = 0, steps of 0.5 s.
coax_heat_json() {
    cat >"$1" <<JSON
{"title": "coaxial cable, heated", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "k": 400.0, "rho": 8900, "Cp": 385},
    {"name": "polymer", "id": 2, "k": 0.3, "rho": 1400, "Cp": 1200}]},
  "ProblemType": "hct",
  "hct": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}, "time": {"apply": true, "dt": 0.5, "steps": $2}}},
    "InitialValueList": {"num": 1, "items": [{"InitialValue": {"value": 300.0}}]},
    "Source": {"num": 1, "items": [
      {"Heat_Source": {"name": "q", "value": 1e7, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 300.0}}]}
  }
}
JSON
}

# sphere_heat_json <file> <steps>: the capacitor's shell of steel heated
# from its inner sphere (400 K) and cooled by convection (20 W/(m^2 K))
# into 300 K on its outer one, from 300 K in steps of 5 s.
sphere_heat_json() {
    cat >"$1" <<JSON
{"title": "spherical shell, heated", "Unit": "m", "ProblemType": "hct", "TimeDependent": true,
 "Domain": {"num": 1, "items": [{"id": 1, "name": "shell", "materialID": 1, "is_force": false,
                                 "is_eddycurrent": false}]},
 "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "k": 50, "rho": 7800, "Cp": 450}]},
 "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
           "time": {"apply": true, "dt": 5, "steps": $2, "initial value": 300}}},
         "Boundary Condition": {"num": 2, "items": [
           {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "inner", "v_type": "scalar const", "value": 400}},
           {"Mixed": {"geo_type": "p", "geo_id": 2, "name": "outer", "v_type": "scalar const", "Mix:Neumann": 20,
                      "Mix:Dirichlet": 300}}]}}}
JSON
}

# coax_harmonic_json <file>: the time-harmonic coax's problem file (the
# static case's current density, 1e6 A/m^2, as a phasor at 20 kHz).
coax_harmonic_json() {
    cat >"$1" <<JSON
{"title": "coaxial cable at 20 kHz", "version": "v1.1", "Unit": "m", "Frequency": 2e4,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "insulation", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": 1e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "shield", "v_type": "scalar const", "value": 0.0}}]}
  }
}
JSON
}

# eddy_sphere <folder>: the eddy-current sphere's mesh (once, as
# bench/voluna/sphere_eddy.sh makes it) and problem file (that script's).
eddy_sphere() {
    mkdir -p "$1/output"
    if [ ! -f "$1/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 -setnumber scale "${EDDY_SCALE:-0.72}" "$root/bench/voluna/sphere_eddy.geo" \
            -o "$1/sphere.msh" >"$1/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$1/sphere.msh" "$1/output/Kor.prbmsh" >&2
    fi
    cat >"$1/output/Kor.json" <<'JSON'
{"title": "eddy-current sphere", "Unit": "mm", "ProblemType": "qms", "Frequency": 50,
 "Domain": {"num": 2, "items": [
   {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
   {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
 "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                  {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": 3.5e7}]},
 "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
         "Boundary Condition": {"num": 0, "items": []},
         "Source": {"num": 2, "items": [
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 1}},
           {"MagneticFieldIntensity": {"name": "h0", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}}
JSON
}

# The iron sphere's curve B = mu0 (H + 99 H1 atan(H / H1)), H1 = 8 kA/m, as
# a "bh_curve" entry (Python, for the problem writers below).
curve_py='
import json, math, sys
mu0, h1 = 1.2566370614359e-6, 8000.0
hs = [5.0 * i for i in range(21)] + [150, 200, 300, 500, 800, 1200, 1600, 2000, 2500, 3000, 4000, 5000, 6000,
      8000, 1e4, 1.2e4, 1.5e4, 2e4, 3e4, 5e4, 8e4, 1.2e5, 2e5, 5e5, 1e6, 3e6]
curve = {"bh_curve": {"num": len(hs), "H": hs, "B": [mu0 * (h + 99 * h1 * math.atan(h / h1)) for h in hs]}}
'

# iron_eddy_sphere <folder>: the eddy-current sphere's mesh and problem
# file with the sphere of saturable iron in a stronger field.
iron_eddy_sphere() {
    EDDY_SCALE=${IRON_EDDY_SCALE:-1} eddy_sphere "$1"
    python3 - "$1/output/Kor.json" "${IRON_EDDY_H0:-2.5e4}" "${IRON_EDDY_SIGMA:-3.5e7}" <<PY
$curve_py
problem = json.load(open(sys.argv[1]))
problem["title"] = "saturable eddy-current sphere"
problem["Material"]["items"][1] = {"name": "iron", "id": 2, "mu_r": curve, "sigma": float(sys.argv[3])}
for item in problem["qms"]["Source"]["items"]:
    item["MagneticFieldIntensity"]["value"] = [0, 0, float(sys.argv[2])]
json.dump(problem, open(sys.argv[1], "w"), indent=1)
PY
}

# iron_step_sphere <folder>: the eighth of a conducting sphere of the
# tests (solver/fem3d/tests/data/conducting_sphere.geo, radius 10 mm, its
# planes x = 0 and y = 0 holding n x A = 0 and the grounded potential),
# meshed finer (gmsh's size factor IRON_STEP_SCALE, default 0.55: about
# 69 000 tetrahedra), of saturable iron (B = mu0 H + 1.5 T (2 / pi)
# atan(H / 300 A/m), 3.5e7 S/m), the field IRON_STEP_H0 (default 2.5e4 A/m)
# along z switched on after t = 0, IRON_STEP_STEPS steps of 0.2 ms.
iron_step_sphere() {
    mkdir -p "$1/output"
    if [ ! -f "$1/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 -clscale "${IRON_STEP_SCALE:-0.55}" \
            "$root/solver/fem3d/tests/data/conducting_sphere.geo" -o "$1/sphere.msh" >"$1/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$1/sphere.msh" "$1/output/Kor.prbmsh" >&2
    fi
    python3 - "$1/output/Kor.json" "${IRON_STEP_H0:-2.5e4}" "${IRON_STEP_STEPS:-5}" <<'PY'
import json, math, sys
mu0 = 1.2566370614359173e-6
hs = [0, 50, 100, 200, 300, 400, 600, 800, 1000, 1500, 2000, 3000, 5000, 1e4, 2e4, 5e4, 1e5, 1e6]
curve = {"bh_curve": {"num": len(hs), "H": hs, "B": [mu0 * h + 1.5 * 2 / math.pi * math.atan(h / 300) for h in hs]}}
field = {"name": "h", "value": ["0", "0", sys.argv[2] + "*(t>1e-12)"], "v_type": "vector expression",
         "geo_type": "d"}
problem = {"title": "saturable sphere, switched on", "Unit": "mm", "ProblemType": "qmst", "Frequency": 50,
    "Domain": {"num": 2, "items": [
        {"id": 1, "name": "air", "materialID": 1, "is_force": False, "is_eddycurrent": False},
        {"id": 2, "name": "sphere", "materialID": 2, "is_force": False, "is_eddycurrent": True}]},
    "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                     {"name": "iron", "id": 2, "mu_r": curve, "sigma": 3.5e7}]},
    "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
                 "direct": {"type": "mumps"},
                 "time": {"apply": True, "dt": 2e-4, "steps": int(sys.argv[3]), "initial value": 0}}},
             "Boundary Condition": {"num": 2, "items": [
                 {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "cuts", "v_type": "scalar const", "value": 0.0}},
                 {"floating": {"geo_type": "p", "geo_id": 1, "name": "ground"}}]},
             "Source": {"num": 2, "items": [{"MagneticFieldIntensity": dict(field, geo_id=d)} for d in (1, 2)]}}}
json.dump(problem, open(sys.argv[1], "w"), indent=1)
PY
}

# iron_sphere <folder>: the saturable sphere's mesh (once) and problem file.
iron_sphere() {
    mkdir -p "$1/output"
    if [ ! -f "$1/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 -setnumber scale "${IRON_SCALE:-0.6}" -setnumber box 1 \
            "$root/bench/voluna/sphere_fembem_ms.geo" -o "$1/box.msh" >"$1/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$1/box.msh" "$1/output/Kor.prbmsh" >&2
    fi
    python3 - "$1/output/Kor.json" "${IRON_H0:-3e5}" <<PY
$curve_py
field = {"value": [0, 0, float(sys.argv[2])], "v_type": "vector const", "geo_type": "d"}
problem = {"title": "saturable iron sphere", "Unit": "m", "ProblemType": "ms",
    "Domain": {"num": 2, "items": [
        {"id": 1, "name": "air", "materialID": 1, "is_force": False, "is_eddycurrent": False},
        {"id": 2, "name": "iron", "materialID": 2, "is_force": False, "is_eddycurrent": False}]},
    "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
                                     {"name": "iron", "id": 2, "mu_r": curve, "sigma": 0.0}]},
    "ms": {"Problem Description": {"Formulation": "dual",
                                   "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
           "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "sides",
                                  "v_type": "scalar const", "value": 0.0}}]},
           "Source": {"num": 2, "items": [{"MagneticFieldIntensity": dict(field, name="h0", geo_id=d)}
                                          for d in (1, 2)]}}}
json.dump(problem, open(sys.argv[1], "w"), indent=1)
PY
}

# mesh3d <folder> <geo> <msh> <json>: a 3-D case's folder as its own
# script makes it (the mesh once, by gmsh; the problem file each time).
mesh3d() {
    mkdir -p "$1/output"
    if [ ! -f "$1/output/Kor.prbmsh" ]; then
        gmsh -3 -format msh2 "$root/bench/voluna/$2" -o "$1/$3" >"$1/gmsh.log"
        python3 "$root/bench/voluna/msh2_to_prbmsh.py" "$1/$3" "$1/output/Kor.prbmsh" >&2
    fi
    cp "$root/bench/voluna/$4" "$1/output/Kor.json"
}

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "-" }'; }
# The sum over a log of MUMPS's "Elapsed time in <what> driver=" seconds;
# "-" when none was printed (rank 0's factor-once solves, such as the
# one-rank transient steps', print no statistics).
driver_time() { awk -v what="$2" '$0 ~ "Elapsed time in " what " driver" { s += $NF; n++ } END { print n ? s : "-" }' "$1"; }
# fixed <value> <decimals>: the value with that many decimals, or "-".
fixed() { if [ "$1" = - ]; then echo -; else printf "%.$2f" "$1"; fi; }
# The sum of field <k> of the "Distributed system: pass values" lines.
pass_time() {
    awk -v k="$2" '/^Distributed system: pass values/ {
        n = split($0, w, " "); c = 0
        for (i = 1; i <= n; ++i) if (w[i] == "s,") { ++c; if (c == k) s += w[i - 1] }
        if (k == 3) s += w[n - 1]
    } END { print s + 0 }' "$1"
}
send_time() { awk '/blocks sent in/ { s += $(NF - 1) } END { print s + 0 }' "$1"; }
peak_mib() { awk '/Maximum resident/ { print int($NF / 1024) }' "$1"; }
# The sum of the printed region energies (" energy in <region> = <value> J").
# Planix prints " energy in <region> = <value> J/m", Voluna "<domain> <material>: energy = <value> J".
energy() {
    awk '/ energy in .* = |: energy = / { for (i = 1; i < NF; ++i) if ($i == "=") s += $(i + 1); n++ }
         END { if (n) printf "%.9e\n", s }' "$1"
}
# Whether rank 0's log announces the distributed assembly.
spread() { if grep -q "assemble their own blocks" "$1"; then echo yes; else echo no; fi; }
# The phases' seconds of a log in the order of phase_names, then their sum
# (a phase line may follow text that ended without a newline).
phase_names=(read numbering assembly blocks analysis factorisation solve post-processing write)
phase_times() {
    awk -v names="${phase_names[*]}" '
        BEGIN { n = split(names, name, " ") }
        match($0, /phase [^:]*: [0-9.]+ s$/) {
            line = substr($0, RSTART + 6); key = substr(line, 1, index(line, ":") - 1)
            t[key] += $(NF - 1); all += $(NF - 1)
        }
        END { for (i = 1; i <= n; ++i) printf "%.3f ", t[name[i]] + 0; printf "%.3f\n", all + 0 }' "$1"
}

# One run of case folder with n ranks; its phase figures into $work/runs/<case>/<n>.
run_once() {
    local folder=$1 dim=$2 code=$3 n=$4 out=$5
    local run="$work/run"
    rm -rf "$run" && mkdir -p "$run" && cp -r "$folder/output" "$run/"
    local wrap=(sh -c '/usr/bin/time -v -o "time.${OMPI_COMM_WORLD_RANK:-0}" "$@"' runnex-rank)
    local command=("${wrap[@]}" "$bin/runnex" --verbose "$dim" output/Kor "$code")
    [ "$n" -gt 1 ] && command=(mpirun --oversubscribe --bind-to "$bind" --output-filename "$run/ranks" -n "$n"
        "${command[@]}")
    local start
    start=$(date +%s.%N)
    (cd "$run" && "${command[@]}" >"$run/log" 2>&1)
    local wall
    wall=$(calc "$(date +%s.%N) - $start")
    local log="$run/log"
    [ "$n" -gt 1 ] && log="$run/ranks/1/rank.0/stdout"
    local others=0 peak peaks=()
    for r in $(seq 0 $((n - 1))); do
        peak=$(peak_mib "$run/time.$r")
        peaks+=("$peak")
        [ "$r" -gt 0 ] && [ "$peak" -gt "$others" ] && others=$peak
    done
    echo "$(driver_time "$log" analysis) $(driver_time "$log" factorization) $(driver_time "$log" solve)" \
        "$(pass_time "$log" 2) $(pass_time "$log" 1) $(pass_time "$log" 3) $(send_time "$log") $wall" \
        "${peaks[0]} $others $(energy "$log")" >>"$out"
    echo "${peaks[*]}" >>"$out.peaks"
    echo "$(phase_times "$log") $wall" >>"$out.phases"
    spread "$log" >"$out.spread"
}

# The per-rank medians of the peaks' lines (one line per repeat), joined by "/".
rank_peaks() {
    local k out=""
    for k in $(seq 1 "$(awk '{ print NF }' "$1" | head -1)"); do
        out+="${out:+/}$(awk -v k="$k" '{ print $k }' "$1" | median)"
    done
    echo "$out"
}

# getdp_row <case> <folder> <runnex energy>: GetDP once on the case's mesh
# (one process), its wall time, peak and energy sum against runnex's.
getdp_row() {
    [ "${GETDP:-1}" = 1 ] || return 0
    if ! command -v getdp >/dev/null; then
        echo "GetDP: not installed, no reference run (apt-get install getdp)"
        return 0
    fi
    local g="$work/getdp" args
    rm -rf "$g" && mkdir -p "$g"
    case $1 in
    coax2d)
        cp "$root/bench/planix/peers/coax.pro" "$2/output/coax.msh" "$g/"
        args=(coax.pro -msh coax.msh -solve MagSta -pos Energy -v 3) ;;
    sphere3d)
        python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$2/sphere.msh" "$g/sphere_getdp.msh"
        cp "$root/bench/voluna/sphere_capacitor_getdp.pro" "$g/"
        args=(sphere_capacitor_getdp.pro -msh sphere_getdp.msh -solve Electrostatics_v -pos Energy -v 3
            -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps) ;;
    coax3d)
        python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$2/coax.msh" "$g/coax_getdp.msh"
        cp "$root/bench/voluna/coax_getdp.pro" "$g/"
        args=(coax_getdp.pro -msh coax_getdp.msh -solve MagSta_a -pos Energy -v 3
            -ksp_type preonly -pc_type lu -pc_factor_mat_solver_type mumps) ;;
    *)
        echo "GetDP: no problem file for $1 (no reference run)"
        return 0 ;;
    esac
    local start wall
    start=$(date +%s.%N)
    (cd "$g" && /usr/bin/time -v -o time getdp "${args[@]}" >log 2>&1) || {
        echo "GetDP failed on $1:" && tail -5 "$g/log"
        return 0
    }
    wall=$(calc "$(date +%s.%N) - $start")
    local e rel="-"
    e=$(awk '$1 == "0" && NF == 2 { s += $2; n++ } END { if (n) printf "%.9e", s }' "$g/log")
    [ -n "$e" ] && [ -n "$3" ] && rel=$(calc "($e - $3) / $3")
    printf 'GetDP (one process, MUMPS) on the same mesh: wall %.2f s, peak %d MiB, energy %s (relative to runnex one rank: %s)\n' \
        "$wall" "$(peak_mib "$g/time")" "${e:--}" "$rel"
}

# phase_table <case>: rank 0's phases per rank count (medians of the repeats).
phase_table() {
    local n k p
    echo "rank 0's phases (s):"
    printf '%-9s' ranks
    for p in "${phase_names[@]}"; do printf ' %8.8s' "$p"; done
    printf ' %8s\n' rest
    for n in "${counts[@]}"; do
        p="$work/$1.$n.phases"
        printf '%-9s' "$n×$threads"
        for k in $(seq 1 ${#phase_names[@]}); do printf ' %8.3f' "$(awk -v k=$k '{ print $k }' "$p" | median)"; done
        # The rest: the wall time less the phases, per repeat.
        printf ' %8.3f\n' "$(awk '{ print $NF - $(NF - 1) }' "$p" | median)"
    done
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $threads thread(s) per rank"
for c in $cases; do
    read -r folder dim code < <(prepare "$c") || continue
    echo
    echo "$c: runnex $dim output/Kor $code"
    printf '%-9s %6s %9s %9s %8s %9s %8s %8s %8s %8s %9s %9s %9s  %s\n' ranks×thr spread analysis factor solve \
        assembly pass_bc rhs_sum send wall_s rank0_MiB other_MiB energy_rel peak_MiB_by_rank
    reference=""
    for n in "${counts[@]}"; do
        figures="$work/$c.$n"
        : >"$figures"
        : >"$figures.peaks"
        : >"$figures.phases"
        for _ in $(seq "$repeats"); do run_once "$folder" "$dim" "$code" "$n" "$figures"; done
        cols=()
        for k in 1 2 3 4 5 6 7 8 9 10; do cols+=("$(awk -v k=$k '{ print $k }' "$figures" | median)"); done
        e=$(awk '{ print $11 }' "$figures" | head -1)
        [ -z "$reference" ] && reference=$e
        rel="-"
        [ -n "$e" ] && [ -n "$reference" ] && rel=$(calc "($e - $reference) / $reference")
        printf '%-9s %6s %9s %9s %8s %9.3f %8.3f %8.3f %8.3f %8.2f %9d %9d %9s  %s\n' "$n×$threads" \
            "$(cat "$figures.spread")" "$(fixed "${cols[0]}" 3)" "$(fixed "${cols[1]}" 3)" "$(fixed "${cols[2]}" 3)" \
            "${cols[@]:3:5}" "${cols[8]}" "${cols[9]}" "$rel" "$(rank_peaks "$figures.peaks")"
    done
    phase_table "$c"
    getdp_row "$c" "$folder" "$reference"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
