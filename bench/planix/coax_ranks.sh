#!/usr/bin/env bash
# Rank scaling of the coax case's factorisation:
#   bench/planix/coax_ranks.sh [rings per mm (86)] [repeats (3)] [rank counts (1 2 4)]
# Writes the case with planix_coax_case (86 rings per mm: about 583 000
# nodes), solves it with runnex alone and under `mpirun -n N`, one thread per
# rank, and prints per rank count the best of the repeats: MUMPS's own
# analysis, factorisation and solve times (its "Elapsed time in ... driver"
# statistics on rank 0), the whole MUMPS call, runnex's wall time, and the
# factorisation time over the one-rank one. Every run must give the one-rank
# Kor0.korres. BIND is mpirun's --bind-to (default none). Run from the
# repository root after a build in build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

rings=${1:-86}
repeats=${2:-3}
shift $(( $# > 2 ? 2 : $# )) || true
counts=("${@:-}")
[ -n "${counts[0]}" ] || counts=(1 2 4)

runnex="$PWD/build/bin/runnex"
generator="$PWD/build/bin/planix_coax_case"
for program in "$runnex" "$generator"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done

export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d "${TMPDIR:-/tmp}/coax_ranks_XXXXXX")
trap 'rm -rf "$work"' EXIT
"$generator" "$work/case" "$rings" >/dev/null

calc() { awk "BEGIN { print $1 }"; }
# The seconds of MUMPS's "Elapsed time in <what> driver=" line, or "-".
driver_time() { awk -v what="$2" '$0 ~ "Elapsed time in " what " driver" { v = $NF } END { print v ? v : "-" }' "$1"; }

printf '%-6s %10s %10s %10s %10s %10s %8s\n' ranks analysis_s factor_s solve_s mumps_s wall_s factor/1
reference=""
one_rank_factor=""
for n in "${counts[@]}"; do
    best=""
    for _ in $(seq "$repeats"); do
        rm -rf "$work/run" && mkdir "$work/run" && cp -r "$work/case/output" "$work/run/"
        command=("$runnex" --quiet 2d output/Kor ms)
        # No binding: Open MPI binds two ranks to cores 0 and 1 whatever CPU set it runs in.
        [ "$n" -gt 1 ] && command=(mpirun --oversubscribe --bind-to "${BIND:-none}" --output-filename "$work/run/ranks"
            -n "$n" "${command[@]}")
        start=$(date +%s.%N)
        (cd "$work/run" && "${command[@]}" >"$work/run/log" 2>&1)
        wall=$(calc "$(date +%s.%N) - $start")
        log="$work/run/log"
        [ "$n" -gt 1 ] && log="$work/run/ranks/1/rank.0/stdout"
        if [ -z "$reference" ]; then
            reference="$work/reference.korres"
            cp "$work/run/output/Kor0.korres" "$reference"
        elif ! cmp -s "$reference" "$work/run/output/Kor0.korres"; then
            echo "ranks $n: Kor0.korres differs from the first run's" >&2
        fi
        factor=$(driver_time "$log" factorization)
        if [ -z "$best" ] || [ "$(calc "$factor < $(echo "$best" | cut -d' ' -f2)")" = 1 ]; then
            mumps=$(awk '/^Time \(mumps solver\)/ { v = $4 } END { print v }' "$log")
            best="$(driver_time "$log" analysis) $factor $(driver_time "$log" solve) $mumps $wall"
        fi
    done
    read -r analysis factor solve mumps wall <<<"$best"
    [ -z "$one_rank_factor" ] && one_rank_factor=$factor
    printf '%-6s %10.3f %10.3f %10.3f %10.3f %10.2f %8.2f\n' "$n" "$analysis" "$factor" "$solve" "$mumps" "$wall" \
        "$(calc "$factor / $one_rank_factor")"
done
