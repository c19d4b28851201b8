#!/bin/bash
# CAD edit commits through the real backend with a stand-in edit session
# that writes a 1 MiB edited model per commit: 50 commits in a row on one
# model (the geometry generations left and the project's size on disk), then
# 10 backends killed with SIGKILL during a commit (after each restart every
# generation the library names exists and the document's version is the
# last acknowledged one).
# Usage: bench/backend/cad_commits.sh [build folder]
set -euo pipefail
build=${1:-build}
token=bench-token
work=$(mktemp -d "${TMPDIR:-/tmp}/kor-cad-commits-XXXXXX")
# shellcheck source=bench/backend/backend_program.sh
. "$(dirname "$0")/backend_program.sh"

stand_in=$work/formwright-stand-in.py
cat >"$stand_in" <<'PY'
#!/usr/bin/python3
import json, sys, time
for line in sys.stdin:
    req = json.loads(line)
    edit = json.load(open(req["request"]))
    ops = edit.get("operations") or []
    if ops and ops[-1].get("slow"):
        time.sleep(float(ops[-1]["slow"]))
    json.dump({"ops": len(ops)}, open(edit["output_preview"], "w"))
    if "output_step" in edit:
        with open(edit["output_step"], "w") as out:
            out.write(("ISO-10303-21; %d\n" % len(ops)) + "x" * (1 << 20))
    json.dump({"outcome": "ready", "operation_id": "", "message": "", "body_count": 1}, open(req["result"], "w"))
    print("KOR_CAD_DONE 0", flush=True)
PY
chmod 700 "$stand_in"
root=$work/projects
mkdir -p "$root"
export APP_FORMWRIGHT_COMMAND=$stand_in
start_backend "$root" "$work/backend.log"
api() { curl -sS -H "X-Ombrelix-Session: $token" -H 'Content-Type: application/json' "$@"; }
base=http://127.0.0.1:$port/api
project=$(api -X POST "$base/projects" -d '{"name":"cad"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["projectId"])')
usage() { du -sb "$root/$project" | cut -f1; }
first_usage=$(usage)
ops='[{"id":"a","kind":"box"}'
geometry=
version=0
start=$(date +%s.%N)
for i in $(seq 1 50); do
    ops="$ops,{\"id\":\"o$i\",\"kind\":\"translate\",\"target\":\"a\"}"
    answer=$(api -X POST "$base/projects/$project/cad-document" \
        -d "{\"geometry_id\":\"$geometry\",\"version\":$version,\"action\":\"commit\",\"operations\":$ops]}")
    geometry=$(echo "$answer" | python3 -c 'import json,sys; print(json.load(sys.stdin)["document"]["geometry_id"])')
    version=$((version + 1))
done
end=$(date +%s.%N)
generations=$(ls "$root/$project/assets/geometry")
newest=$(du -sb "$root/$project/assets/geometry/$generations" | cut -f1)
echo "50 commits: $(echo "$end - $start" | bc) s; generation folders left: $generations"
echo "project size before: $first_usage bytes, after: $(usage) bytes, newest generation: $newest bytes," \
    "metadata growth: $(( $(usage) - first_usage - newest )) bytes"

# Kill -9 during a commit (the stand-in sleeps 0.3 s inside it), 10 times.
for round in $(seq 1 10); do
    ops="$ops,{\"id\":\"k$round\",\"kind\":\"translate\",\"target\":\"a\",\"slow\":0.3}"
    api -X POST "$base/projects/$project/cad-document" --max-time 30 \
        -d "{\"geometry_id\":\"$geometry\",\"version\":$version,\"action\":\"commit\",\"operations\":$ops]}" \
        >"$work/answer" 2>/dev/null &
    curl_pid=$!
    sleep "0.$((RANDOM % 6))"
    kill -KILL "$backend_pid"
    wait "$backend_pid" 2>/dev/null || true
    wait "$curl_pid" 2>/dev/null || true
    acknowledged=no
    grep -q '"document"' "$work/answer" && acknowledged=yes && version=$((version + 1))
    start_backend "$root" "$work/backend.log"
    base=http://127.0.0.1:$port/api
    doc=$(api "$base/projects/$project/cad-document")
    stored=$(echo "$doc" | python3 -c 'import json,sys; print(json.load(sys.stdin)["document"]["version"])')
    named=$(python3 -c 'import json,sys; lib=json.load(open(sys.argv[1])); print(" ".join(i["generation"] for i in lib["items"]))' \
        "$root/$project/geometry_manifest.json")
    missing=
    for g in $named; do [ -d "$root/$project/assets/geometry/$g" ] || missing="$missing $g"; done
    # A commit that was written but not answered counts as the newer version.
    [ "$stored" -gt "$version" ] && version=$stored
    echo "kill $round: acknowledged $acknowledged, document version $stored (expected $version)," \
        "library names [$named], missing [${missing}]"
    [ "$stored" = "$version" ] && [ -z "$missing" ] || { echo "FAILED"; exit 1; }
done
echo "load average: $(cat /proc/loadavg)"
