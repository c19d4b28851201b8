#!/usr/bin/env bash
# Checks a CI run against its budget: 30 minutes on 8 cores, scaled to the
# cores the run had (twice as long on 4), 85 minutes at most (CI stops a run
# at 90 minutes on whatever machine it gets). Over budget it
# prints a warning naming the slowest phase; it never fails, since shared
# machines are noisy, but a change that would make CI miss its limit on a
# smaller machine shows while it is small.
#   scripts/ci-budget.sh <timeline> [cores]
# The timeline has a line "<phase> <seconds> <status> [<processor seconds>]"
# per phase (.ci/run writes it) and may end with "wall <seconds> -", the
# whole run's time, which counts instead of the sum when phases overlap;
# cores defaults to the ones this process may use.
set -uo pipefail

timeline=${1:?usage: scripts/ci-budget.sh <timeline> [cores]}
cores=${2:-$(nproc)}

awk -v cores="$cores" '
    $1 == "wall" { wall = $2; next }
    { total += $2; if ($2 > slowest_time) { slowest_time = $2; slowest = $1 } }
    END {
        if (wall != "") total = wall
        budget = 30 * 60 * 8 / cores
        if (budget > 85 * 60) budget = 85 * 60
        if (total > budget)
            printf "Warning: CI took %.1f min, over its budget of %.1f min for %d cores; slowest phase: %s (%.1f min)\n",
                total / 60, budget / 60, cores, slowest, slowest_time / 60
        else
            printf "CI took %.1f min of its budget of %.1f min for %d cores\n", total / 60, budget / 60, cores
    }' "$timeline" || echo "Warning: could not read the CI timeline $timeline"
exit 0
