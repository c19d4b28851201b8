#!/usr/bin/env bash
# The shell under an Xvfb of its own (a free display, a cookie of the test's
# own, no TCP) with the real backend, solver host and post-processing tool: the page loads on the custom scheme with its policy header, runs in a
# secure context, reaches the backend with the session header and shows the
# projects home; an xwd screenshot of the screen is not blank; a close
# request as a window manager sends it runs the page's leave path, leaves no
# backend process and ends with 0, also when the page's leave path never
# answers. A second start while it runs ends at once
# with 0; a start without a backend program ends with 101. Prints the start
# and close times. The first start creates a project, opens it as a tab,
# goes back home and restarts once through restart_app, which stops the
# backend's tree and starts a new one with a new token; the tab and the
# palette come back from settings.json.
#   smoke.sh <ombrelix-smoke program> <folder of the built programs> [screenshot.png]
set -euo pipefail
shell_program=$1
bin=$2
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=xvfb.sh
. "$here/xvfb.sh"

new_work shell-smoke
link_resources "$work" "$bin"

# Evaluated in the page once it has loaded; waits for the first render.
cat >"$work/probe.js" <<'JS'
const deadline = Date.now() + 60000;
while (!document.body.innerText.includes("新建项目") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
const cfg = window.__APP_CONFIG__ ?? {};
// The first start restarts the program once (as three failed health checks
// do); the marker is the palette in settings.json.
const shell = window.__TAURI_INTERNALS__;
const prefs = await shell.invoke("get_user_preferences");
const go = (path) => { history.pushState({}, "", path); dispatchEvent(new PopStateEvent("popstate")); };
const until = async (test) => { while (!(await test()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100)); };
if (prefs.palette !== "brand") {
  // A new project opens as a tab; back home, the tab stays and is stored.
  const created = await fetch(cfg.baseUrl + "/api/projects", {
    method: "POST", headers: { "X-Ombrelix-Session": cfg.sessionToken, "Content-Type": "application/json" },
    body: JSON.stringify({ name: "Smoke motor" }) }).then((r) => r.json());
  const id = created.projectId ?? created.project_id;
  go("/projects/" + encodeURIComponent(id));
  await until(async () => ((await shell.invoke("get_workspace_session"))?.projects ?? []).some((p) => p.projectId === id));
  go("/projects");
  await until(async () => (await shell.invoke("get_workspace_session"))?.activeKey === "home");
  await shell.invoke("set_user_preferences", { preferences: { palette: "brand" } });
  setTimeout(() => shell.invoke("restart_app"), 0);
  return { restarting: true, baseUrl: cfg.baseUrl ?? null, token: cfg.sessionToken ?? null, project: id };
}
const session = await shell.invoke("get_workspace_session");
const tab = (session?.projects ?? [])[0] ?? null;
await until(() => tab && document.body.innerText.includes(tab.title));
let api = null;
try {
  api = (await fetch(cfg.baseUrl + "/api/projects", { headers: { "X-Ombrelix-Session": cfg.sessionToken } })).status;
} catch (e) { api = String(e); }
let csp = null;
try { csp = (await fetch("/projects/abc")).headers.get("content-security-policy"); } catch (e) { csp = String(e); }
let moduleWorker = false;
try {
  new Worker(URL.createObjectURL(new Blob(["export {}"], { type: "text/javascript" })), { type: "module" }).terminate();
  moduleWorker = true;
} catch (e) { moduleWorker = String(e); }
// A build without an update channel says so when the full installer checks.
let updater = null;
try { updater = await shell.invoke("plugin:updater|check", { headers: [] }); } catch (e) { updater = String(e); }
// The close request must run the page's leave path: wrap it so that it
// leaves a mark in settings.json through a native command once it has run.
const leave = window.__KOR_SHELL_LEAVE__;
if (leave) window.__KOR_SHELL_LEAVE__ = async () => {
  const left = await leave();
  await window.__TAURI_INTERNALS__.invoke("set_user_preferences", { preferences: { tour_completed: true } });
  return left;
};
return { leaveHook: typeof leave === "function", origin: location.origin, secure: window.isSecureContext, uuid: typeof crypto.randomUUID === "function",
         moduleWorker, updater, api, csp, home: document.body.innerText.includes("新建项目"), baseUrl: cfg.baseUrl ?? null,
         token: cfg.sessionToken ?? null, tabProject: tab?.projectId ?? null,
         tabShown: Boolean(tab && document.body.innerText.includes(tab.title)), palette: prefs.palette };
JS

# Runs inside the X server: the shell, the screenshot, the close.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -uo pipefail
work=$1 program=$2
start=$(date +%s%N)
"$program" >"$work/out.log" 2>"$work/err.log" &
shell_pid=$!
# report <n> <file>: waits for the n-th "KOR-SMOKE: " line of the page,
# noting in file every backend process seen meanwhile.
report() {
    local deadline=$(( $(date +%s) + 90 ))
    until [ "$(grep -c '^KOR-SMOKE: ' "$work/out.log")" -ge "$1" ]; do
        if ! kill -0 "$shell_pid" 2>/dev/null || [ "$(date +%s)" -gt "$deadline" ]; then
            echo "the page did not report"; exit 1
        fi
        pgrep -f "^$work/res/ombrelix-backend" >>"$2" || true
        sleep 0.1
    done
}
# The first backend lives from the set-up until the page has reported.
report 1 "$work/backend-before-restart.pids"
report 2 /dev/null
echo "shown_ms=$(( ($(date +%s%N) - start) / 1000000 ))" >"$work/times"
xwd -root -silent >"$work/shot.xwd"
pgrep -f "^$work/res/ombrelix-backend" >"$work/backend.pids" || true
# A second start hands over to the first and ends; the first goes on.
timeout 60 "$program" >/dev/null 2>&1
echo "second_start=$?" >>"$work/times"
kill -0 "$shell_pid" 2>/dev/null && echo "first_running=yes" >>"$work/times"
close_start=$(date +%s%N)
touch "$work/close"
wait "$shell_pid"
status=$?
echo "close_ms=$(( ($(date +%s%N) - close_start) / 1000000 ))" >>"$work/times"
# A page whose leave path never answers: the close still ends with 0 once
# the shell has waited its bounded time, and stops the backend.
rm -f "$work/close"
# The hook is replaced once the page has rendered (the title bar sets it).
stuck='while (!window.__KOR_SHELL_LEAVE__) await new Promise((r) => setTimeout(r, 50));
// Held by the page, so that nothing collects the pending answer.
window.__stuckLeave = new Promise((resolve) => { window.__stuckResolve = resolve; });
window.__KOR_SHELL_LEAVE__ = () => window.__stuckLeave; return { stuck: true };'
OMBRELIX_SMOKE_SCRIPT="$stuck" \
    "$program" >"$work/stuck.log" 2>"$work/stuck.err" &
stuck_pid=$!
until grep -q '^KOR-SMOKE: ok' "$work/stuck.log"; do
    kill -0 "$stuck_pid" 2>/dev/null || break
    sleep 0.1
done
stuck_start=$(date +%s%N)
touch "$work/close"
wait "$stuck_pid"
echo "stuck_leave_exit=$?" >>"$work/times"
grep '^KOR-SMOKE-TIME: leave' "$work/stuck.log" >>"$work/times" || true
echo "stuck_leave_close_ms=$(( ($(date +%s%N) - stuck_start) / 1000000 ))" >>"$work/times"
# A failed set-up (no backend in the resource folder) ends with 101.
mkdir -p "$work/empty"
OMBRELIX_RESOURCE_DIR="$work/empty" timeout 60 "$program" >/dev/null 2>"$work/failed-setup.log"
echo "failed_setup=$?" >>"$work/times"
# However the shell ends, by SIGTERM, SIGKILL or its X window destroyed
# from outside (xdotool windowclose, which ends it with 0), its backend ends
# with it.
rm -f "$work/close"
for sig in TERM KILL windowclose; do
    OMBRELIX_SMOKE_SCRIPT='return { up: true };' "$program" >"$work/$sig.log" 2>"$work/$sig.err" &
    pid=$!
    until grep -q '^KOR-SMOKE: ok' "$work/$sig.log"; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    backends=$(pgrep -f "^$work/res/ombrelix-backend" || true)
    echo "sig${sig}_backends=$(echo $backends | wc -w)" >>"$work/times"
    if [ "$sig" = windowclose ]; then
        xdotool windowclose "$(xdotool search --onlyvisible --pid "$pid" | head -n 1)"
    else
        kill "-$sig" "$pid"
    fi
    wait "$pid"
    echo "sig${sig}_exit=$?" >>"$work/times"
    deadline=$(( $(date +%s) + 30 ))
    for b in $backends; do
        while kill -0 "$b" 2>/dev/null && [ "$(date +%s)" -le "$deadline" ]; do sleep 0.05; done
    done
    left=0
    for b in $backends; do kill -0 "$b" 2>/dev/null && left=$((left + 1)); done
    echo "sig${sig}_left=$left" >>"$work/times"
done
exit "$status"
SESSION
chmod +x "$work/session.sh"

fail() { echo "FAIL: $*"; echo "--- shell output"; cat "$work/out.log" "$work/err.log" 2>/dev/null; exit 1; }

start_x "$work"

status=0
DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" OMBRELIX_RESOURCE_DIR="$work/res" \
    OMBRELIX_SMOKE_SCRIPT="$(cat "$work/probe.js")" OMBRELIX_SMOKE_CLOSE_FILE="$work/close" \
    WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    "$work/session.sh" "$work" "$shell_program" || status=$?
stop_x

[ "$status" -eq 0 ] || fail "the shell ended with $status"
first=$(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log" | head -n 1)
result=$(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log" | sed -n 2p)
[ -n "$result" ] || fail "the page script did not succeed after the restart"
[ "$(jq -r .restarting <<<"$first")" = true ] || fail "the first start did not restart"
[ "$(jq -r .token <<<"$first")" != "$(jq -r .token <<<"$result")" ] || fail "the restart kept the session token"
[ "$(jq -r .project <<<"$first")" = "$(jq -r .tabProject <<<"$result")" ] || fail "the project tab did not come back"
[ -s "$work/backend-before-restart.pids" ] || fail "no backend ran before the restart"
for pid in $(cat "$work/backend-before-restart.pids"); do
    grep -qx "$pid" "$work/backend.pids" && fail "backend $pid outlived restart_app"
done
check() { [ "$(jq -r "$1" <<<"$result")" = "$2" ] || fail "$1 is $(jq -c "$1" <<<"$result"), expected $2"; }
check .origin "ombrelix://localhost"
check .secure true
check .uuid true
check .moduleWorker true
check .updater "no update channel is configured in this build"
check .api 200
check .home true
check .leaveHook true
check .tabShown true
check .palette brand
check '.csp | test("script-src '"'"'self'"'"' '"'"'sha256-")' true
check '.csp | test("style-src '"'"'self'"'"' '"'"'unsafe-inline'"'"' '"'"'nonce-[0-9]+'"'"'")' true
[ -s "$work/backend.pids" ] || fail "no backend was running while the page was up"
grep -qx "second_start=0" "$work/times" || fail "a second start did not end with 0"
grep -qx "first_running=yes" "$work/times" || fail "the first instance ended on a second start"
grep -qx "failed_setup=101" "$work/times" || fail "a failed set-up did not end with 101"
for sig in TERM KILL windowclose; do
    grep -qx "sig${sig}_backends=1" "$work/times" || fail "no backend ran before the shell's $sig"
    grep -qx "sig${sig}_left=0" "$work/times" || fail "the backend outlived the shell's $sig"
done
grep -qx "sigwindowclose_exit=0" "$work/times" || fail "a window destroyed from outside did not end the shell with 0"
grep -qx "stuck_leave_exit=0" "$work/times" || fail "a page whose leave path never answers kept the shell from ending with 0"
grep -q "KOR: set-up failed: KOR: sidecar ombrelix-backend not found in resource directory" "$work/failed-setup.log" ||
    fail "a failed set-up did not say why"
for pid in $(cat "$work/backend.pids"); do
    kill -0 "$pid" 2>/dev/null && fail "backend $pid outlived the close"
done
if pgrep -f "^$work/res/ombrelix-backend" >/dev/null; then fail "a backend process is left"; fi
settings="$work/config/com.kor.desktop/settings.json"
[ "$(jq -r .tour_completed "$settings" 2>/dev/null)" = true ] || fail "the page's leave path did not run before the exit"
spread=$(python3 "$here/xwd_image.py" "$work/shot.xwd" ${shot:+"$shot"})
awk -v s="$spread" 'BEGIN { exit !(s > 5) }' || fail "the screenshot is blank (pixel deviation $spread)"
echo "screenshot pixel deviation $spread${shot:+, saved as $shot}"
sed 's/^/shell smoke: /' "$work/times"
grep '^KOR-SMOKE-TIME' "$work/out.log" || true
echo "shell smoke: passed"
