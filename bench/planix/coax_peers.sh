#!/usr/bin/env bash
# The coax case side by side: runnex, GetDP and FreeFem++ on the same mesh,
# one thread each, timed from start to exit (wall seconds and peak resident
# memory from GNU time), with each solver's magnetic energy per metre of the
# two domains, so that the rows are seen to solve the same problem.
#   bench/planix/coax_peers.sh [rings per mm ...]      (default: 43 86)
# 43 rings per mm give about 146 000 nodes, 86 about 583 000. BUILD names the
# build folder (default build/, which must hold runnex and planix_coax_case);
# REPEATS=n runs each solver n times per size and prints each run. The peers
# are Debian packages installed here when missing, for this measurement only:
# the build and the tests do not use them. PEERS_INSTALL=0 installs nothing:
# a missing peer is named and its rows are left out (GNU time must be there).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build}
repeats=${REPEATS:-1}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(43 86)
for tool in runnex planix_coax_case; do
    [ -x "$build/bin/$tool" ] || { echo "no $build/bin/$tool: build the project first" >&2; exit 1; }
done

# getdp and FreeFem++ with its plugins (the gmsh reader), and GNU time.
missing=()
for package in getdp freefem++ libfreefem++ time; do
    dpkg -s "$package" > /dev/null 2>&1 || missing+=("$package")
done
run_getdp=1
run_freefem=1
if [ ${#missing[@]} -gt 0 ] && [ "${PEERS_INSTALL:-1}" = 0 ]; then
    for package in "${missing[@]}"; do
        case $package in
        getdp) run_getdp=0; echo "getdp is not installed: no GetDP rows (apt-get install getdp)" >&2 ;;
        freefem++ | libfreefem++)
            [ $run_freefem = 0 ] || echo "FreeFem++ is not installed: no FreeFem++ rows (apt-get install freefem++ libfreefem++)" >&2
            run_freefem=0 ;;
        time) echo "needs GNU time (/usr/bin/time, apt-get install time)" >&2; exit 1 ;;
        esac
    done
    missing=()
fi
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
# Debian's FreeFem++ looks for its plugins in a folder of another version.
export FF_LOADPATH=/usr/lib/freefem++
runnex=$(realpath "$build/bin/runnex")
peers=$(realpath bench/planix/peers)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run <name> <log> <command...>: runs in the case folder under GNU time;
# prints "<wall s> <peak MB>".
run() {
    local log=$1
    shift
    /usr/bin/time -f "%e %M" -o "$log.time" "$@" > "$log" 2>&1 || {
        echo "failed: $*" >&2
        tail -20 "$log" >&2
        exit 1
    }
    awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$log.time"
}

printf "%-10s %8s %8s %9s  %-14s %-14s\n" solver nodes wall_s peak_MB W_conductor W_insulation
for rings in "${sizes[@]}"; do
    case_dir="$work/$rings"
    "$build/bin/planix_coax_case" "$case_dir" "$rings" > /dev/null
    output="$case_dir/output"
    cp "$peers/coax.pro" "$peers/coax.edp" "$output/"
    nodes=$(sed -n 's/^Node *{\([0-9]*\)}.*/\1/p' "$output/Kor.prbmsh")
    for ((i = 0; i < repeats; ++i)); do
        figures=$(cd "$output" && run "$work/runnex.log" "$runnex" 2d Kor ms)
        energies=$(sed -n 's/^ energy in [a-z]* (id:[0-9]*) = \([^ ]*\) J\/m/\1/p' "$work/runnex.log" | paste -sd' ')
        printf "%-10s %8s %8s %9s  %-14s %-14s\n" runnex "$nodes" $figures $energies

        if [ $run_getdp = 1 ]; then
            figures=$(cd "$output" && run "$work/getdp.log" getdp coax.pro -msh coax.msh -solve MagSta -pos Energy -v 3)
            energies=$(awk '$1 == "0" && NF == 2 { printf "%.6e ", $2 }' "$work/getdp.log")
            printf "%-10s %8s %8s %9s  %-14s %-14s\n" GetDP "$nodes" $figures $energies
        fi

        if [ $run_freefem = 1 ]; then
            figures=$(cd "$output" && run "$work/freefem.log" FreeFem++ -nw -ne coax.edp)
            energies=$(sed -n 's/^energy conductor \([^ ]*\) insulation \([^ ]*\) .*/\1 \2/p' "$work/freefem.log")
            printf "%-10s %8s %8s %9s  %-14s %-14s\n" FreeFem++ "$nodes" $figures $energies
        fi
    done
done
