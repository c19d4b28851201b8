#!/usr/bin/env bash
# The domain-surface VTP of a generated solver mesh of 10^6 tetrahedra
# (a 55 x 55 x 55 cube of 1 mm cells, each cut into six, two domains):
#  1. ombrelix-pyvista-tool preview on it alone: wall time and peak memory
#     (GNU time);
#  2. through the built backend: the mesh as an artifact blob, 16 concurrent
#     requests of its vtp representation (the tool runs once: the timing log
#     shows one "build" and the others "shared"), then one more request,
#     served from the disk cache, timed by curl;
#  3. 100 threshold requests with distinct filters: the size of the
#     representation cache inside the store's cache folder.
# Prints the load average before and after.
#   bench/postprocess/bench_preview.sh [build folder]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$repo/build}" && pwd)
TOOL=$BUILD/bin/ombrelix-pyvista-tool
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-bench-preview-XXXXXX")
backend_pid=
cleanup() {
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null && wait "$backend_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work/mesh.prbmsh" <<'EOF'
import sys
n = 55
s = n + 1
out = open(sys.argv[1], "w")
out.write("Version  {2}\nNode  {%d}\n" % (s ** 3))
lines = []
for k in range(s):
    for j in range(s):
        for i in range(s):
            lines.append("%6d  %.16e  %.16e  %.16e\n" % (len(lines), i * 1e-3, j * 1e-3, k * 1e-3))
out.write("".join(lines))
out.write("\n")
def node(i, j, k):
    return i + s * (j + s * k)
# Kuhn's six tetrahedra of a cube along its diagonal 0-6.
cube = [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)]
corner = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
out.write("Element  {%d}\n" % (6 * n ** 3))
e = 0
zeros = " ".join(["%6d" % 0] * 10)
for k in range(n):
    rows = []
    for j in range(n):
        for i in range(n):
            c = [node(i + a, j + b, k + d) for a, b, d in corner]
            domain = 1 if i < n // 2 else 2
            for t in cube:
                rows.append("%8d TETLIN %6d %6d %6d %6d %6d %s\n" % (e, domain, c[t[0]], c[t[1]], c[t[2]], c[t[3]], zeros))
                e += 1
    out.write("".join(rows))
out.close()
EOF
echo "mesh: $(stat -c %s "$work/mesh.prbmsh") bytes, 998250 tetrahedra"

mkdir -p "$work/alone"
cp "$work/mesh.prbmsh" "$work/alone/source.prbmsh"
/usr/bin/time -f "tool alone: %e s wall, %M KiB peak resident" "$TOOL" preview "$work/alone/source.prbmsh" >/dev/null
grep -o '"surfaceCellCount":[0-9]*' "$work/alone/source.prbmsh.kor_mesh.json"

# The mesh as an artifact of the backend's store.
id=$(sha256sum "$work/mesh.prbmsh" | cut -d' ' -f1)
mkdir -p "$work/projects/blobs/${id:0:2}"
cp "$work/mesh.prbmsh" "$work/projects/blobs/${id:0:2}/$id"
APP_PROJECTS_ROOT=$work/projects APP_PORT=0 "$BUILD/bin/ombrelix-backend" \
    --preview-command "$TOOL" --preview-args preview >"$work/backend.log" 2>&1 &
backend_pid=$!
port=
for _ in $(seq 1 600); do
    port=$(grep -o 'addr=127.0.0.1:[0-9]*' "$work/backend.log" | head -1 | cut -d: -f2 || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "backend did not start"; cat "$work/backend.log"; exit 1; }
url="http://127.0.0.1:$port/api/artifacts/$id/representations/vtp"
start=$(date +%s.%N)
for r in $(seq 1 16); do
    curl -s -o "$work/answer$r.vtp" -w "%{http_code}\n" "$url" >"$work/status$r" &
done
wait $(jobs -p | grep -v "^$backend_pid$") 2>/dev/null || true
end=$(date +%s.%N)
echo "16 concurrent requests: $(cat "$work"/status* | sort | uniq -c | tr -s ' ' | tr '\n' ' ')in $(echo "$end - $start" | bc) s"
echo "distinct answers: $(sha256sum "$work"/answer*.vtp | cut -d' ' -f1 | sort -u | wc -l)"
echo "timing log: $(grep -o 'cache=[a-z]*' "$work/backend.log" | sort | uniq -c | tr -s ' ' | tr '\n' ' ')"
curl -s -o /dev/null -w "request from the disk cache: %{time_total} s\n" "$url"

# 100 threshold requests with distinct filters (the domain number in
# ranges that differ), four at a time: the representation cache is a folder
# of the store's cache, which its storage accounting walks.
turl="http://127.0.0.1:$port/api/artifacts/$id/representations/threshold-vtp?spec="
start=$(date +%s.%N)
for k in $(seq 1 100); do
    spec=$(printf '{"field":"domainID","association":"cell","min":%s,"max":2,"invert":false,"boundary":"cells","point_rule":"all"}' \
        "$(echo "1 + $k / 1000" | bc -l)")
    echo "$turl$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$spec")"
done | xargs -P 4 -n 1 curl -s -o /dev/null -w "%{http_code}\n" >"$work/threshold_status"
end=$(date +%s.%N)
echo "100 threshold requests: $(sort "$work/threshold_status" | uniq -c | tr -s ' ' | tr '\n' ' ')in $(echo "$end - $start" | bc) s"
echo "representation cache: $(find "$work/projects/cache/representations" -type f | wc -l) files," \
    "$(du -sb "$work/projects/cache/representations" | cut -f1) bytes; whole store cache:" \
    "$(du -sb "$work/projects/cache" | cut -f1) bytes"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
