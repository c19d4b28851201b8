#!/usr/bin/env bash
# The plugin operations under Xvfb, one group at a time through the page
# of the real shell: paths (XDG folders), images (a PNG of the page decoded
# by the shell), menus (a window menu bar chosen from the keyboard), tray,
# message dialogs (answered with the keyboard), app, window, web view and
# events.
#   plugins_smoke.sh <ombrelix-smoke program> <folder of the built programs>
set -euo pipefail
shell_program=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"

new_work plugins-smoke
link_resources "$work" "$bin"
mkdir -p "$work/home/docs"
printf 'XDG_DOCUMENTS_DIR="$HOME/docs"\n' >"$work/config/user-dirs.dirs"

# Each group gives one entry of the answer; the dialogs and the menu wait
# for the keys that session.sh sends once their windows are up.
cat >"$work/probe.js" <<'JS'
const shell = window.__TAURI_INTERNALS__;
const call = (op, args = {}) => shell.invoke("plugin:" + op, args);
const refusal = (op, args = {}) => call(op, args).then(() => "answered", (e) => String(e));
const next = () => { let resolve; const promise = new Promise((r) => { resolve = r; }); return { promise, resolve }; };
const out = {};
out.paths = {
  home: await call("path|resolve_directory", { directory: 21 }),
  appConfig: await call("path|resolve_directory", { directory: 13, path: "a.json" }),
  documents: await call("path|resolve_directory", { directory: 6 }),
  join: await call("path|join", { paths: ["a", "b/../c"] }),
  traversal: await refusal("path|resolve_directory", { directory: 21, path: "../x" }),
};
const logo = new Uint8Array(await (await fetch("/logo.png")).arrayBuffer());
const decoded = await call("image|from_bytes", { bytes: Array.from(logo) });
const made = await call("image|new", { rgba: [255, 0, 0, 255], width: 1, height: 1 });
out.images = {
  logo: await call("image|size", { rid: decoded }),
  rgba: await call("image|rgba", { rid: made }),
  bad: await refusal("image|from_bytes", { bytes: [1, 2, 3] }),
};
out.dialogs = {
  ask: await call("dialog|ask", { title: "Smoke ask", message: "Go on?" }),
  confirm: await call("dialog|confirm", { title: "Smoke confirm", message: "Really?" }),
  badKind: await refusal("dialog|message", { message: "x", kind: "loud" }),
};
const chosen = next();
const handler = shell.transformCallback((id) => chosen.resolve(id));
const [itemRid] = await call("menu|new", { kind: "MenuItem", options: { id: "smoke-item", text: "Smoke item" }, handler });
const [fileRid] = await call("menu|new", { kind: "Submenu", options: { text: "Smoke", items: [[itemRid, "MenuItem"]] } });
const [barRid] = await call("menu|new", { kind: "Menu", options: { items: [[fileRid, "Submenu"]] } });
const before = await call("webview|webview_position", { label: "main" });
await call("menu|set_as_window_menu", { rid: barRid, window: "main" });
// The marker dialog tells the session that the bar is up.
await call("dialog|message", { title: "Smoke menu ready", message: "The menu bar is up." });
out.menus = {
  chosen: await chosen.promise,
  items: await call("menu|items", { rid: barRid, kind: "Menu" }),
  text: await call("menu|text", { rid: itemRid, kind: "MenuItem" }),
  viewMoved: (await call("webview|webview_position", { label: "main" })).y > before.y,
  badKind: await refusal("menu|new", { kind: "Gadget" }),
};
const [trayRid, trayId] = await call("tray|new", { options: { id: "smoke-tray", icon: made, tooltip: "Smoke", menu: [barRid, "Menu"] } });
await call("tray|set_title", { rid: trayRid, title: "Smoke tray" });
out.tray = {
  id: trayId,
  found: (await call("tray|get_by_id", { id: "smoke-tray" })) === trayRid,
  twice: await refusal("tray|new", { options: { id: "smoke-tray" } }),
  removed: await call("tray|remove_by_id", { id: "smoke-tray" }),
  gone: await call("tray|get_by_id", { id: "smoke-tray" }),
};
out.app = {
  name: await call("app|name"), version: await call("app|version"),
  identifier: await call("app|identifier"), framework: await call("app|framework_version"),
};
out.window = {
  windows: await call("window|get_all_windows"),
  size: await call("window|inner_size", { label: "main" }),
  decorated: await call("window|is_decorated", { label: "main" }),
  title: await call("window|title", { label: "main" }),
  monitors: (await call("window|available_monitors", { label: "main" })).map((m) => m.size),
  other: await refusal("window|is_focused", { label: "other" }),
  setSize: await refusal("window|set_size", { label: "main" }),
};
out.webview = {
  all: await call("webview|get_all_webviews"),
  size: await call("webview|webview_size", { label: "main" }),
};
const heard = next();
const eventId = await call("event|listen", { event: "smoke:ping", target: { kind: "Any" }, handler: shell.transformCallback((e) => heard.resolve(e)) });
await call("event|emit", { event: "smoke:ping", payload: { n: 3 } });
out.events = { payload: (await heard.promise).payload, unlisten: await call("event|unlisten", { event: "smoke:ping", eventId }) };
return out;
JS

# answer <window name> <key>: waits for the window, focuses it, sends the key.
answer() {
    local id
    id=$(timeout 90 xdotool search --sync --name "^$1\$" | head -n 1) || fail "no window $1"
    xdotool windowfocus --sync "$id" key --clearmodifiers "$2"
}

start_x "$work"
export DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    OMBRELIX_RESOURCE_DIR="$work/res" OMBRELIX_SMOKE_CLOSE_FILE="$work/close" WEBKIT_DISABLE_DMABUF_RENDERER=1
OMBRELIX_SMOKE_SCRIPT="$(cat "$work/probe.js")" "$shell_program" >"$work/out.log" 2>"$work/err.log" &
pid=$!
answer "Smoke ask" Return
answer "Smoke confirm" Escape
answer "Smoke menu ready" Return
main=$(xdotool search --onlyvisible --name '^Ombrelix$' | head -n 1)
xdotool windowfocus --sync "$main" key F10 key Down key Return
await_report "$work/out.log" "$pid" || fail "the shell ended before the page reported"
close_and_wait "$work/close" "$pid" || fail "the shell did not end with 0"
stop_x

result=$(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log")
[ -n "$result" ] || fail "the page script did not succeed"
check .paths.home "\"$work/home\""
check .paths.appConfig "\"$work/config/com.kor.desktop/a.json\""
check .paths.documents "\"$work/home/docs\""
check .paths.join '"a/c"'
check '.paths.traversal | test("cannot traverse")' true
check '.images.logo.width > 0 and .images.logo.height > 0' true
check .images.rgba '[255,0,0,255]'
check '.images.bad | test("does not decode")' true
check .dialogs.ask true
check .dialogs.confirm false
check '.dialogs.badKind | test("unknown variant `loud`")' true
check .menus.chosen '"smoke-item"'
check '.menus.items | length' 1
check .menus.text '"Smoke item"'
check .menus.viewMoved true
check '.menus.badKind | test("unknown menu kind")' true
check .tray.id '"smoke-tray"'
check .tray.found true
check '.tray.twice | test("already exists")' true
check .tray.gone null
check .app.name '"Ombrelix"'
check .app.version '"0.2.124"'
check .app.identifier '"com.kor.desktop"'
check '.app.framework | test("^[0-9]+\\.[0-9]+\\.[0-9]+$")' true
check .window.windows '["main"]'
check .window.decorated false
check .window.title '"Ombrelix"'
check '.window.size.width >= 800' true
check .window.monitors '[{"height":900,"width":1400}]'
check .window.other '"window not found"'
check .window.setSize '"Command plugin:window|set_size not allowed by ACL"'
check .webview.all '[{"label":"main","windowLabel":"main"}]'
check '.webview.size.width > 0' true
check .events.payload '{"n":3}'

echo "plugins smoke: passed"
