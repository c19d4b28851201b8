#!/usr/bin/env bash
# What a post-processing request and the length unit cost in memory: the
# spherical shell of sphere_capacitor.geo (radii 0.5 and 1, CLMAX 0.0215:
# about 290 000 nodes) solved by "runnex 3d output/Kor es" in a "m" and in a
# "mm" document ("mode" 2: the same coordinates in either unit), each
# without and with an "energy" request, and by "sc" (sigma 1 S/m) without
# and with an "E_Field" field request (a VTK file), and by "hcs" (k 1
# W/m/K, 1 K and 0 K on the spheres) without and with a "Temp" field
# request; one thread, peak
# resident memory and wall time from start to exit (GNU time), each case
# the median of RUNS runs (default 3). GetDP on the same mesh follows each
# pair when it is installed (sphere_capacitor_getdp.pro: solve, then the
# energy; shell_getdp.pro and shell_field_getdp.pro: solve, then E or the
# potential on every element; GetDP's heat conduction would solve the very
# same system, so the sc problem stands in for hcs), and each runnex case
# prints its wall time and peak over GetDP's.
#   bench/voluna/postprocessing_memory.sh [folder]   (default: build/bench-postprocessing)
# Environment: CLMAX (default 0.0215), RUNS (default 3), CASES (default
# all: es_m es_m_energy es_mm es_mm_energy sc sc_field hcs hcs_temp),
# PHASES=1 adds each
# runnex case's resident memory phase by phase (bench/memory_phases.py),
# GETDP=0 leaves GetDP out, BENCH_BIN names the programs' folder. Each
# case's result files are kept in <folder>/results/<case> for comparing two
# builds byte for byte. The mesh is made once per folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BENCH_BIN:-$root/build/bin}"
clmax="${CLMAX:-0.0215}"
runs="${RUNS:-3}"
cases="${CASES:-es_m es_m_energy es_mm es_mm_energy sc sc_field hcs hcs_temp}"
folder="${1:-$root/build/bench-postprocessing}"
# shellcheck source=bench/voluna/shell_case.sh
. "$root/bench/voluna/shell_case.sh"
shell_mesh "$folder" "$clmax"
prepare() {  # case: writes Kor.json and postprocessing.json, prints the code
    local code unit request=""
    case "$1" in
        es_m) code=es unit=m ;;
        es_m_energy) code=es unit=m request=energy ;;
        es_mm) code=es unit=mm ;;
        es_mm_energy) code=es unit=mm request=energy ;;
        sc) code=sc unit=m ;;
        sc_field) code=sc unit=m request=field ;;
        hcs) code=hcs unit=m ;;
        hcs_temp) code=hcs unit=m request=temp ;;
        *) echo "unknown case $1" >&2; exit 2 ;;
    esac
    local key=eps_r
    [ "$code" = sc ] && key=sigma
    [ "$code" = hcs ] && key=k
    shell_problem "$code" "$key" "$unit" > "$folder/output/Kor.json"
    rm -f "$folder/output/postprocessing.json" "$folder"/output/Kor.vtk "$folder"/output/Kor_*_POST1_*.vtk \
        "$folder"/output/table_*_POST1.txt
    case "$request" in
        energy) echo '{"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}}' \
                    > "$folder/output/postprocessing.json" ;;
        field) echo '{"postprocessing_1": {"type": "FieldQuantity", "FieldQuantity": {"name": "E_Field"}}}' \
                   > "$folder/output/postprocessing.json" ;;
        temp) echo '{"postprocessing_1": {"type": "FieldQuantity", "FieldQuantity": {"name": "Temp"}}}' \
                  > "$folder/output/postprocessing.json" ;;
    esac
    echo "$code"
}
# shellcheck source=bench/voluna/peer_measure.sh
. "$root/bench/voluna/peer_measure.sh"
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A getdp_peak=()
if command -v getdp > /dev/null; then
    [ -f "$folder/getdp.msh" ] || python3 "$root/bench/voluna/msh2_shift_surfaces.py" "$folder/sphere.msh" "$folder/getdp.msh"
    for f in sphere_capacitor_getdp.pro shell_getdp.pro shell_field_getdp.pro; do cp "$root/bench/voluna/$f" "$folder/"; done
fi
getdp_pair() {  # case: sets gpeak and gwall, GetDP's medians for the case's counterpart (once per kind)
    gpeak="" gwall=""
    [ "${GETDP:-1}" = 1 ] && command -v getdp > /dev/null || return 0
    local kind args
    case "$1" in
        es_m | es_mm) kind=es args="sphere_capacitor_getdp.pro -msh getdp.msh -solve Electrostatics_v" ;;
        *_energy) kind=es_energy args="sphere_capacitor_getdp.pro -msh getdp.msh -solve Electrostatics_v -pos Energy" ;;
        sc | hcs) kind=sc args="shell_getdp.pro -msh getdp.msh -solve EleKin_v" ;;
        sc_field) kind=sc_field args="shell_field_getdp.pro -msh getdp.msh -solve EleKin_v -pos Field" ;;
        hcs_temp) kind=hcs_temp args="shell_field_getdp.pro -msh getdp.msh -solve EleKin_v -pos Potential" ;;
    esac
    if [ -z "${getdp_peak[$kind]:-}" ]; then
        # shellcheck disable=SC2086
        getdp_peak[$kind]=$(measure "getdp_$kind" getdp $args -ksp_type preonly -pc_type lu \
            -pc_factor_mat_solver_type mumps)
        rm -f "$folder/e.pos"
    fi
    read -r gpeak gwall <<< "${getdp_peak[$kind]}"
}
printf "%-14s %10s %8s %10s %8s %13s\n" case peak_MiB wall_s GetDP_MiB GetDP_s time,memory
for c in $cases; do
    code=$(prepare "$c")
    read -r peak wall < <(measure "runnex_$c" "$bin/runnex" 3d output/Kor "$code")
    # The case's result files, kept for comparing builds (cmp -r).
    rm -rf "$folder/results/$c" && mkdir -p "$folder/results/$c"
    cp "$folder"/output/Kor*.korres "$folder"/output/Kor.vtk "$folder"/output/Kor_*_POST1_*.vtk "$folder"/output/table_*_POST1.txt \
        "$folder/results/$c/" 2> /dev/null || true
    getdp_pair "$c"
    ratio=$([ -n "$gpeak" ] && ratios "$wall" "$peak" "$gwall" "$gpeak" || echo -)
    printf "%-14s %10s %8s %10s %8s %13s\n" "$c" "$peak" "$wall" "${gpeak:--}" "${gwall:--}" "$ratio"
    if [ "${PHASES:-0}" = 1 ]; then
        prepare "$c" > /dev/null
        (cd "$folder" && python3 "$root/bench/memory_phases.py" --log "runnex_${c}_phases.log" -- \
            "$bin/runnex" 3d output/Kor "$code") | sed "s/^/  $c: /"
    fi
done
rm -f "$folder/output/postprocessing.json" "$folder"/output/Kor_*_POST1_*.vtk
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
