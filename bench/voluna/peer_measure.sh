# shellcheck shell=bash
# Timing and peak memory of a benchmark's runs, shared by the scripts that
# pair runnex with a peer on the same mesh; sourced after setting folder
# (where the runs start and their logs go) and runs (how many of each).
# peak_mib LOG: GNU time's maximum resident set size in MiB.
peak_mib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%.0f", $1 / 1024 }'; }
wall_seconds() {  # /usr/bin/time -v's "Elapsed (wall clock) time ...: [h:]m:ss.ss"
    grep -E "Elapsed \(wall" "$1" | sed 's/.*: //' |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() {  # label, command...: median peak (MiB) and wall (s) of the runs; logs <label>.log, <label>_time.log
    local label=$1 peaks="" walls=""
    shift
    # shellcheck disable=SC2154 # runs: set by the sourcing script
    for _ in $(seq "$runs"); do
        # shellcheck disable=SC2154 # folder: set by the sourcing script
        (cd "$folder" && /usr/bin/time -v "$@" > "$label.log" 2> "${label}_time.log") ||
            { echo "$label failed: see $folder/$label.log" >&2; exit 1; }
        peaks+=" $(peak_mib "$folder/${label}_time.log")"
        walls+=" $(wall_seconds "$folder/${label}_time.log")"
    done
    # shellcheck disable=SC2086 # one word per run
    echo "$(median $peaks) $(median $walls)"
}
# ratios WALL PEAK PEER_WALL PEER_PEAK: "time,memory" of runnex over the peer.
ratios() { python3 -c "print(f'{$1 / $3:.2f},{$2 / $4:.2f}')"; }
