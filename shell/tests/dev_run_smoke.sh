#!/usr/bin/env bash
# The development run under Xvfb: with OMBRELIX_DEV_RUN=1 the window loads
# its page from a development server on the loopback interface (here on a
# free port, named by OMBRELIX_DEV_URL); the page gets the development
# policy, which refuses an outside address, and its origin may call plugin
# operations. A development address off the loopback interface ends the
# start with 101 and says why.
#   dev_run_smoke.sh <ombrelix-smoke program> <folder of the built programs>
set -euo pipefail
shell_program=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"

new_work dev-run-smoke
link_resources "$work" "$bin"

# The development page; the probe reports what the shell gave it.
mkdir -p "$work/dev"
cat >"$work/dev/index.html" <<'HTML'
<!doctype html><html><head><title>dev</title></head><body>development page</body></html>
HTML
cat >"$work/probe.js" <<'JS'
const violation = new Promise((resolve) => document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective), { once: true }));
fetch("http://192.0.2.1/outside").catch(() => {});
return {
  origin: location.origin,
  policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
  blocked: await violation,
  name: await window.__TAURI_INTERNALS__.invoke("plugin:app|name"),
};
JS

# The development server on a free loopback port; its first line names it.
mkfifo "$work/server.fifo"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/dev" >"$work/server.fifo" 2>"$work/server.log" &
helper_pid=$!
read -r -t 60 served <"$work/server.fifo" || fail "the development server did not start"
cat "$work/server.fifo" >/dev/null &
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' <<<"$served")
[ -n "$port" ] || fail "no port in: $served"

start_x "$work"
export DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    OMBRELIX_RESOURCE_DIR="$work/res" OMBRELIX_SMOKE_CLOSE_FILE="$work/close" WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    OMBRELIX_DEV_RUN=1
OMBRELIX_DEV_URL="http://127.0.0.1:$port/" OMBRELIX_SMOKE_SCRIPT="$(cat "$work/probe.js")" \
    "$shell_program" >"$work/out.log" 2>"$work/err.log" &
pid=$!
await_report "$work/out.log" "$pid" || fail "the shell ended before the page reported"
close_and_wait "$work/close" "$pid" || fail "the development run did not end with 0"
outside=0
OMBRELIX_DEV_URL="http://192.0.2.1:9988/" timeout 60 "$shell_program" >/dev/null 2>"$work/outside.log" ||
    outside=$?
stop_x

result=$(sed -n 's/^KOR-SMOKE: ok //p' "$work/out.log")
[ -n "$result" ] || fail "the development page script did not succeed"
check .origin "\"http://127.0.0.1:$port\""
check '.policy | test("connect-src .* ws://localhost:9988 ws://127.0.0.1:9988;")' true
check .blocked '"connect-src"'
check .name '"Ombrelix"'
[ "$outside" -eq 101 ] || fail "an outside development address ended the start with $outside, expected 101"
grep -q 'development address "http://192.0.2.1:9988/" is not on the loopback interface' "$work/outside.log" ||
    fail "the refusal did not say why"
echo "development run smoke: passed"
