#!/usr/bin/env bash
# A program a run needs, missing from the resource folder at start: the
# shell still starts, and the window shows the start-up error naming the
# missing solver host and where it was looked for, while the programs that
# are there are not named; the backend's system information names it too.
# The layout is a copy of the bundled one without runnex, and the backend's
# runtime assets are an empty folder, so that nothing finds it elsewhere.
#   missing_tool_smoke.sh <ombrelix-smoke program> <folder of the built programs> [screenshot.png]
set -euo pipefail
shell_program=$1
bin=$2
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"

new_work missing-tool
link_resources "$work" "$bin"
rm "$work/res/solver/runnex"
mkdir -p "$work/res/cad-inspector-tools" "$work/res/occt-formwright" "$work/assets"
ln -s "$bin/ombrelix-cad-inspector" "$work/res/cad-inspector-tools/ombrelix-cad-inspector"
ln -s "$bin/formwright" "$work/res/occt-formwright/formwright"

cat >"$work/probe.js" <<'JS'
const deadline = Date.now() + 60000;
const until = async (test) => { while (!test() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100)); };
// The splash has gone, so that the screenshot shows the frame.
await until(() => document.querySelector('[data-testid="missing-tools"] li[data-tool="solver"]') &&
  !document.querySelector('[data-testid="startup-splash"]'));
const named = [...document.querySelectorAll('[data-testid="missing-tools"] li')].map((li) => ({ tool: li.dataset.tool, text: li.textContent }));
const cfg = window.__APP_CONFIG__ ?? {};
const system = await fetch(cfg.baseUrl + "/api/system", { headers: { "X-Ombrelix-Session": cfg.sessionToken } }).then((r) => r.json());
return { named, system: system.missing_tools ?? null };
JS

start_x "$work"
status=0
DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" OMBRELIX_RESOURCE_DIR="$work/res" \
    APP_RUNTIME_ASSETS_ROOT="$work/assets" APP_MESHER_PATH=/bin/true APP_MESHER_DRIVER=gmsh-file \
    OMBRELIX_SMOKE_SCRIPT="$(cat "$work/probe.js")" OMBRELIX_SMOKE_CLOSE_FILE="$work/close" \
    WEBKIT_DISABLE_DMABUF_RENDERER=1 "$shell_program" >"$work/out.log" 2>"$work/err.log" &
shell_pid=$!
await_report "$work/out.log" "$shell_pid" || fail "the shell ended before the page reported"
DISPLAY=":$display" xwd -root -silent >"$work/shot.xwd"
close_and_wait "$work/close" "$shell_pid" || status=$?
stop_x
[ "$status" -eq 0 ] || fail "the shell ended with $status"

result=$(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log" | head -n 1)
[ -n "$result" ] || fail "the page script failed: $(grep '^KOR-SMOKE: ' "$work/out.log")"
looked="$work/assets/solver/Quarlo_Call_on_exe/runnex"
check '[.named[].tool]' '["solver"]'
check '.named[0].text' "$(jq -c -n --arg p "$looked" '"solver host (runnex) not found (" + $p + ")"')"
check '.system | map(to_entries | sort_by(.key) | from_entries)' \
    "$(jq -c -n --arg p "$looked" '[{message: "solver host (runnex) not found", name: "solver", path: $p}]')"
grep -qF "KOR: solver host (runnex) not found in $work/res/solver/runnex or $work/res/runnex" "$work/err.log" ||
    fail "the shell did not say where it looked for runnex"
spread=$(python3 "$here/xwd_image.py" "$work/shot.xwd" ${shot:+"$shot"})
awk -v s="$spread" 'BEGIN { exit !(s > 5) }' || fail "the screenshot is blank (pixel deviation $spread)"
echo "missing runnex named in the window and the system information${shot:+; screenshot $shot}"
