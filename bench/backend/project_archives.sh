#!/usr/bin/env bash
# Project archives with the real backend program: a 2 000 MiB archive
# imported, exported again while another client lists the project's files
# (the export holds the store's lock, so that client waits), and imported
# once more, with wall times and the backend's peak resident memory; a
# 1 MB archive declaring 100 GB and one of 10^6 empty entries refused; and
# ten kills (-9) during an import, each followed by a start that must show
# no project and no work folder.
#   bench/backend/project_archives.sh [BUILD_DIR]
# Needs curl, jq, python3, g++ and libminizip-dev. Not a test: run by hand.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
token=bench-archive-token
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-archive-bench.XXXXXX")
# shellcheck source=bench/backend/backend_program.sh
. "$(dirname "$0")/backend_program.sh"
api() { curl -sS -H "X-Ombrelix-Session: $token" -H 'Content-Type: application/json' "$@"; }
hwm_mb() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$backend_pid/status"; }
seconds() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$@"; }
export TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/root"

python3 - "$work" <<'PY'
import json, os, struct, sys, zipfile
work = sys.argv[1]
files = [{"path": f"f{i}.bin", "restore_path": f"assets/f{i}.bin"} for i in range(5)]
with zipfile.ZipFile(f"{work}/big.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("p/ombrelix-project.json", json.dumps({"workspace_version": 3, "format": "ombrelix-project",
               "version": 3, "original_project_id": "x", "name": "Big", "files": files}))
    block = os.urandom(1 << 20)
    for f in files:
        with z.open("p/" + f["path"], "w", force_zip64=True) as out:
            for _ in range(400):
                out.write(block)
n, name, local, central = 10**6, b"p/f", bytearray(), bytearray()
for _ in range(n):
    offset = len(local)
    local += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0) + name
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0, 0, 0, 0,
                           offset) + name
end = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, n, n, len(central), len(local))
end += struct.pack("<IIQI", 0x07064b50, 0, len(local) + len(central), 1)
end += struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(central), len(local), 0)
open(f"{work}/million.zip", "wb").write(bytes(local + central + end))
PY
cat > "$work/bomb.cpp" <<'CPP'
#include <minizip/zip.h>
#include <string>
int main(int, char** argv)
{
    zipFile z = zipOpen64(argv[1], APPEND_STATUS_CREATE);
    zip_fileinfo zi{};
    const std::string m = R"({"format":"ombrelix-project","version":3,"files":[]})";
    zipOpenNewFileInZip64(z, "p/ombrelix-project.json", &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
    zipWriteInFileInZip(z, m.data(), m.size());
    zipCloseFileInZip(z);
    zipOpenNewFileInZip2_64(z, "p/bomb", &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1, 1);
    const std::string raw(1 << 20, 'x');
    zipWriteInFileInZip(z, raw.data(), raw.size());
    zipCloseFileInZipRaw64(z, 100ULL << 30, 0);  // declares 100 GB
    zipClose(z, nullptr);
}
CPP
g++ -O1 "$work/bomb.cpp" -o "$work/bomb" -lminizip && "$work/bomb" "$work/bomb.zip"

echo "load: $(cat /proc/loadavg)"
start_backend "$work/root" "$work/backend.log"
echo "rss at start: $(rss_mb) MB"
t0=$(date +%s.%N)
id=$(api -X POST "http://127.0.0.1:$port/api/projects/import" -d "{\"path\":\"$work/big.zip\"}" | jq -r .projectId)
echo "import of 2000 MiB: $(seconds "$t0" "$(date +%s.%N)") s, peak $(hwm_mb) MB"
(
    worst=0
    while [ ! -f "$work/done" ]; do
        s=$(date +%s%N)
        api "http://127.0.0.1:$port/api/projects/$id/files" >/dev/null
        e=$((($(date +%s%N) - s) / 1000000))
        [ "$e" -gt "$worst" ] && worst=$e
    done
    echo "longest wait of a file listing during the export: $worst ms"
) &
lister=$!
t0=$(date +%s.%N)
api -X POST "http://127.0.0.1:$port/api/projects/$id/export" -d "{\"path\":\"$work/out/again.zip\"}" >/dev/null
echo "export: $(seconds "$t0" "$(date +%s.%N)") s, peak $(hwm_mb) MB, $(stat -c %s "$work/out/again.zip") bytes"
touch "$work/done"
wait "$lister"
t0=$(date +%s.%N)
api -X POST "http://127.0.0.1:$port/api/projects/import" -d "{\"path\":\"$work/out/again.zip\"}" >/dev/null
echo "re-import: $(seconds "$t0" "$(date +%s.%N)") s, peak $(hwm_mb) MB"
for z in bomb million; do
    before=$(du -sk "$work/tmp" | cut -f1)
    t0=$(date +%s.%N)
    answer=$(api -X POST "http://127.0.0.1:$port/api/projects/import" -d "{\"path\":\"$work/$z.zip\"}")
    echo "$z: $answer in $(seconds "$t0" "$(date +%s.%N)") s; work space ${before} kB before, $(du -sk "$work/tmp" | cut -f1) kB after"
done
stop_backend

rm -rf "$work/root" && mkdir -p "$work/root"
for run in $(seq 1 10); do
    start_backend "$work/root" "$work/backend.log"
    api -X POST "http://127.0.0.1:$port/api/projects/import" -d "{\"path\":\"$work/big.zip\"}" >/dev/null 2>&1 &
    client=$!
    sleep "$((RANDOM % 7)).$((RANDOM % 10))"
    kill -9 "$backend_pid"
    wait "$backend_pid" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    backend_pid=
    start_backend "$work/root" "$work/backend.log"
    echo "kill $run: projects after the start $(api "http://127.0.0.1:$port/api/projects" | jq length)," \
        "work folders $(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)," \
        "half-made projects removed $(grep -c 'removed incomplete imported project' "$work/backend.log" || true)"
    stop_backend
done
