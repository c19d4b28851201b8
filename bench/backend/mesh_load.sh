#!/usr/bin/env bash
# Load figures of backend meshing with the real gmsh and the real backend:
#   1. a STEP of 50 boxes meshed to about 10^6 tetrahedra: the phase times
#      the backend logs and the growth of its peak memory against the
#      ".prbmsh" size;
#   2. 8 projects posting mesh requests at once over 2 mesh slots: the most
#      gmsh processes seen at once, every task final, 8 generations;
#   3. 16 requests on one file: how often gmsh ran the topology, and a second
#      backend start answering from the cache without gmsh;
#   4. cancel of a running task: time until its gmsh process is gone.
# Usage: bench/backend/mesh_load.sh [build dir] [--memory-only]
#   (default build; --memory-only runs the first figure alone)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
memory_only=${2:-}
backend=$PWD/$build/bin/ombrelix-backend
fixture=$PWD/backend/app/tests/data/legacy-plain
work=$(mktemp -d "${TMPDIR:-/tmp}/kor-mesh-load-XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
root=$work/projects
mkdir -p "$root"

# A gmsh that records each topology run (-parse_and_exit), then runs gmsh.
cat > "$work/gmsh" <<EOF
#!/bin/sh
case " \$* " in *" -parse_and_exit "*) echo topology >> "$work/topology-runs";; esac
exec /usr/bin/gmsh "\$@"
EOF
chmod +x "$work/gmsh"

step() {  # step <file> <geo body>
    printf 'SetFactory("OpenCASCADE");\n%s\n' "$2" > "$work/model.geo"
    /usr/bin/gmsh "$work/model.geo" -0 -o "$1" > /dev/null 2>&1
}
boxes=""
for i in $(seq 0 49); do boxes+="Box($((i + 1))) = {$((i % 10)),$((i / 10)),0, 1,1,1};"$'\n'; done
step "$work/fifty.step" "$boxes"
step "$work/two.step" $'Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};'
step "$work/three.step" $'Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\nBox(3) = {2,0,0, 1,1,1};'

start_backend() {
    APP_PROJECTS_ROOT=$root APP_PORT=0 APP_MESHER_PATH=$work/gmsh APP_MAX_CONCURRENT_JOBS=2 \
        "$backend" --data-dir "$root" --port 0 >> "$work/backend.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 2000); do
        port=$(grep -o 'addr=127.0.0.1:[0-9]*' "$work/backend.log" | tail -1 | cut -d: -f2 || true)
        [ -n "$port" ] && kill -0 "$pid" && curl -sf "http://127.0.0.1:$port/api/health" > /dev/null && return
        sleep 0.01
    done
    echo "backend did not start" >&2; exit 1
}
stop_backend() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; : > "$work/backend.log"; }
api() { curl -s "$@"; }
project() {  # project <id>: a legacy project folder
    cp -r "$fixture" "$root/$1"
    sed -i "s/legacy-plain/$1/" "$root/$1/project.json"
}
upload() { api -F "file=@$2" "http://127.0.0.1:$port/api/projects/$1/geometry" > /dev/null; }
mesh() { api -X POST -d "$2" "http://127.0.0.1:$port/api/projects/$1/mesh" | sed 's/.*"taskId":"\([0-9a-f]*\)".*/\1/'; }
status() { api "http://127.0.0.1:$port/api/projects/$1/mesh/tasks/$2" | sed 's/.*"status":"\([A-Z]*\)".*/\1/'; }
wait_final() {
    while :; do
        s=$(status "$1" "$2")
        case $s in DONE|FAILED|CANCELED) echo "$s"; return;; esac
        sleep 0.05
    done
}
gmsh_children() { ps --ppid "$pid" -o comm= | grep -c '^gmsh$' || true; }
hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$pid/status"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc); $(/usr/bin/gmsh --version 2>&1)"

# 1. Fifty boxes at about 10^6 tetrahedra.
start_backend
project big
upload big "$work/fifty.step"
before=$(hwm_kb)
task=$(mesh big '{"mesh_dimension":3,"sizing_mode":"manual","global_size":0.065}')
result=$(wait_final big "$task")
after=$(hwm_kb)
line=$(grep 'mesh generation published' "$work/backend.log" | tail -1 || true)
prbmsh=$(echo "$line" | grep -o 'prbmsh_bytes=[0-9]*' | cut -d= -f2)
tets=$(grep -c 'TETLIN' "$root/big/assets/mesh/m-000001/generated_mesh.prbmsh" || true)
echo "50 boxes: $result, $tets tetrahedra, $(echo "$line" | grep -o '[a-z]*_ms=[0-9]*' | tr '\n' ' ')"
echo "50 boxes: peak memory growth $(( (after - before) / 1024 )) MiB for a $(( ${prbmsh:-0} / 1048576 )) MiB .prbmsh" \
     "(ratio $(awk -v g=$(( after - before )) -v p="${prbmsh:-1}" 'BEGIN {printf "%.2f", g * 1024 / p}'))"

if [ "$memory_only" = --memory-only ]; then stop_backend; exit 0; fi

# 4. Cancel of a running task while gmsh meshes the fifty boxes again.
task=$(mesh big '{"mesh_dimension":3,"sizing_mode":"manual","global_size":0.05}')
until [ "$(gmsh_children)" -gt 0 ] && grep -q '"stage":"meshing"' "$root/big/mesh-tasks/$task.json"; do sleep 0.01; done
t0=$(date +%s.%N)
api -X POST "http://127.0.0.1:$port/api/projects/big/mesh/tasks/$task/cancel" > /dev/null
while [ "$(gmsh_children)" -gt 0 ]; do sleep 0.005; done
echo "cancel: gmsh gone after $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN {printf "%.3f", b - a}') s; task $(wait_final big "$task")"

# 2. Eight projects at once over two slots.
peak=0; tasks=()
for i in $(seq 1 8); do project "p$i"; upload "p$i" "$work/two.step"; done
for i in $(seq 1 8); do tasks+=("$(mesh "p$i" '{"mesh_dimension":3,"global_size":0.1}')"); done
while :; do
    n=$(gmsh_children); [ "$n" -gt "$peak" ] && peak=$n
    left=0
    for i in $(seq 1 8); do case $(status "p$i" "${tasks[$((i - 1))]}") in QUEUED|RUNNING) left=1;; esac; done
    [ $left = 0 ] && break
done
done_count=0
for i in $(seq 1 8); do [ "$(status "p$i" "${tasks[$((i - 1))]}")" = DONE ] && done_count=$((done_count + 1)); done
echo "8 concurrent: at most $peak gmsh processes, $done_count of 8 DONE, $(ls -d "$root"/p*/assets/mesh/m-* | wc -l) generations"

# 3. Sixteen requests on one file not meshed before, then a second start
#    answering from the cache.
project same
upload same "$work/three.step"
: > "$work/topology-runs"
posts=()
for i in $(seq 1 16); do mesh same '{"mesh_dimension":3,"global_size":0.2}' > /dev/null & posts+=($!); done
wait "${posts[@]}"
for t in $(ls "$root/same/mesh-tasks" | sed 's/.json$//'); do wait_final same "$t" > /dev/null; done
echo "16 requests on one file: gmsh topology ran $(wc -l < "$work/topology-runs") time(s)"
stop_backend
: > "$work/topology-runs"
start_backend
wait_final same "$(mesh same '{"mesh_dimension":3,"global_size":0.2}')" > /dev/null
echo "second start: gmsh topology ran $(wc -l < "$work/topology-runs") time(s)"
stop_backend
