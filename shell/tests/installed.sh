#!/usr/bin/env bash
# The installed desktop application from its start to its close, under an Xvfb
# of its own with a fresh configuration folder:
#   installed.sh <unpacked application folder (…/usr/lib/ombrelix)> <build folder> [screenshot.png]
# The build's smoke variant of the shell (the same program with the hook
# that evaluates a script in the page) is put beside the installed one, so
# that it finds the installed backend and tools as the launcher does. Once
# its backend runs, the capacitor is solved through it (installed_road.mjs);
# the page opens the project, its run results and the job, and waits for the
# result viewport to be ready. The screen must not be blank; the window is
# then destroyed as a window manager would, the shell must end with 0 and no
# process of the application may be left.
set -euo pipefail
app=$(cd "$1" && pwd)
BUILD=$(cd "$2" && pwd)
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-installed.XXXXXX")
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"
shell_pid=
fail() {
    echo "FAIL: $*"
    echo "--- shell output"
    tail -n 30 "$work/out.log" "$work/err.log" 2>/dev/null
    exit 1
}
cleanup() {
    [ -z "$shell_pid" ] || kill -9 "$shell_pid" 2>/dev/null || true
    for pid in $(pgrep -f "^$app/" || true); do kill -9 "$pid" 2>/dev/null || true; done
    stop_x
    [ -n "${OMBRELIX_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cp "$BUILD/bin/ombrelix-smoke" "$app/bin/ombrelix-smoke"
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

# Evaluated in the page once it has loaded: waits for the solved capacitor,
# opens it and its job's result.
cat >"$work/road.js" <<'JS'
const deadline = Date.now() + 240000;
const pause = () => new Promise((r) => setTimeout(r, 200));
const until = async (what, test) => {
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await pause();
  }
};
// The shell hands the page its backend once the handshake is done.
const cfg = await until("the backend's address", async () => window.__APP_CONFIG__?.baseUrl && window.__APP_CONFIG__);
const headers = { "X-Ombrelix-Session": cfg.sessionToken };
const get = async (path) => {
  const r = await fetch(cfg.baseUrl + "/api" + path, { headers });
  return r.ok ? r.json() : null;
};
const go = (path) => { history.pushState({}, "", path); dispatchEvent(new PopStateEvent("popstate")); };
const project = await until("the capacitor project", async () => ((await get("/projects")) ?? []).find((p) => p.name === "Plates"));
const id = project.projectId ?? project.project_id;
const job = await until("its finished job", async () => ((await get("/projects/" + encodeURIComponent(id) + "/job-views")) ?? []).find((v) => v.status === "DONE"));
go("/projects/" + encodeURIComponent(id));
const find = (selector) => until(selector, async () => document.querySelector(selector));
(await find('[data-testid="workflow-step-run-results"]')).click();
(await find('[data-testid="tree-node-job-' + job.job.id + '"]')).click();
await find('[data-testid="result-viewport"][data-state="ready"]');
await until("the splash to leave", async () => !document.querySelector('[data-testid="startup-splash"]'));
return { project: id, job: job.job.id };
JS

start_x "$work"
export DISPLAY=":$display"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work" \
    OMBRELIX_SMOKE_SCRIPT="$(cat "$work/road.js")" WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    "$app/bin/ombrelix-smoke" >"$work/out.log" 2>"$work/err.log" &
shell_pid=$!

deadline=$((SECONDS + 120))
until pgrep -f "^$app/bin/ombrelix-backend" >/dev/null; do
    kill -0 "$shell_pid" 2>/dev/null || fail "the shell ended before its backend started"
    [ "$SECONDS" -lt "$deadline" ] || fail "the shell started no backend"
    sleep 0.1
done
grep -q "using bundled solver at $app/bin/runnex" "$work/err.log" || fail "the shell did not find the installed solver host"
ids=$(node "$here/installed_road.mjs" "$app/bin/ombrelix-backend") || fail "the capacitor did not solve through the installed backend"
echo "ok: solved through the installed backend: $ids"

deadline=$((SECONDS + 240))
until grep -q '^KOR-SMOKE: ' "$work/out.log"; do
    kill -0 "$shell_pid" 2>/dev/null || fail "the shell ended before the page reported"
    [ "$SECONDS" -lt "$deadline" ] || fail "the page did not report"
    sleep 0.2
done
grep -q '^KOR-SMOKE: ok ' "$work/out.log" || fail "the page's road failed: $(grep '^KOR-SMOKE: ' "$work/out.log")"
echo "ok: the page shows the result: $(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log")"
xwd -root -silent >"$work/shot.xwd"
spread=$(python3 "$here/xwd_image.py" "$work/shot.xwd" ${shot:+"$shot"})
awk -v s="$spread" 'BEGIN { exit !(s > 5) }' || fail "the screenshot is blank (pixel deviation $spread)"
echo "ok: screenshot pixel deviation $spread${shot:+, saved as $shot}"

xdotool windowclose "$(xdotool search --onlyvisible --pid "$shell_pid" | head -n 1)"
status=0
wait "$shell_pid" || status=$?
shell_pid=
[ "$status" -eq 0 ] || fail "the shell ended with $status after its window was closed"
deadline=$((SECONDS + 30))
while pgrep -f "^$app/" >/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
if pgrep -af "^$app/"; then fail "processes of the application are left"; fi
echo "installed application: passed"
