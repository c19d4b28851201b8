# Sourced by the shell's Xvfb tests. An X server of the test's own (a free
# display, a cookie of the test's own, no TCP). start_x <work folder> sets
# display and XAUTHORITY; stop_x ends the server.
#
# The X server picks the first free display itself (its lock file settles a
# race with another run starting at the same moment) and writes the number
# to the descriptor once it accepts connections. It admits only clients with
# this test's cookie, and only on its local socket. It keeps its state when
# its last client leaves (-noreset): a restart and later starts each leave
# it without clients for a moment, and a server resetting then refuses the
# next connection on a loaded machine.
x_pid=
display=
# A helper process of the test (a development server), ended at exit.
helper_pid=
# new_work <name>: the test's work folder in $work. At exit the helper and
# the X server end, and the folder goes with any backend left in it
# (SMOKE_KEEP=1 keeps both).
new_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-$1.XXXXXX")
    trap end_work EXIT
}
end_work() {
    [ -z "$helper_pid" ] || kill "$helper_pid" 2>/dev/null || true
    stop_x
    [ -z "${SMOKE_KEEP:-}" ] || return 0
    # A backend left behind by a failed run belongs to this test alone.
    for pid in $(pgrep -f "^$work/res/ombrelix-backend" || true); do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
# fail <why>: the reason and every log of the work folder; a test may
# define its own.
fail() {
    echo "FAIL: $*"
    for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
    exit 1
}
# Stops the X server of this test, if it runs.
stop_x() {
    [ -n "$x_pid" ] || return 0
    kill "$x_pid" 2>/dev/null || true
    wait "$x_pid" 2>/dev/null || true
    x_pid=
}
start_x() {
    local work=$1 cookie
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server takes every cookie of its file whatever display it names;
    # the clients' file names the display the server chose.
    : >"$work/server.auth"
    : >"$work/client.auth"
    xauth -q -f "$work/server.auth" add :0 . "$cookie"
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -auth "$work/server.auth" -nolisten tcp -noreset -screen 0 1400x900x24 \
        3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    x_pid=$!
    read -r -t 120 display <"$work/displayfd" || true
    [[ "$display" =~ ^[0-9]+$ ]] || fail "Xvfb gave no display number: $(cat "$work/xvfb.log")"
    export XAUTHORITY="$work/client.auth"
    xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
    if XAUTHORITY=/dev/null xdpyinfo -display ":$display" >/dev/null 2>&1; then
        fail "the X server admitted a client without the cookie"
    fi
}
# The resource folder of a test run: the backend, solver host and tool.
link_resources() {
    local work=$1 bin=$2
    mkdir -p "$work/res/solver" "$work/res/pyvista-tools" "$work/config" "$work/runtime"
    chmod 700 "$work/runtime"
    ln -s "$bin/ombrelix-backend" "$work/res/ombrelix-backend"
    ln -s "$bin/runnex" "$work/res/solver/runnex"
    ln -s "$bin/ombrelix-pyvista-tool" "$work/res/pyvista-tools/ombrelix-pyvista-tool"
}
# await_report <log> <pid>: waits for the page's "KOR-SMOKE: " line in log;
# fails when the program ends first.
await_report() {
    until grep -q '^KOR-SMOKE: ' "$1" 2>/dev/null; do
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
}
# close_and_wait <close file> <pid>: asks the shell to close as a window
# manager would and gives its exit status.
close_and_wait() {
    local status=0
    touch "$1"
    wait "$2" || status=$?
    rm -f "$1"
    return "$status"
}
# check <jq filter> <compact JSON>: the page's answer in $result must match.
check() {
    [ "$(jq -c "$1" <<<"$result")" = "$2" ] || fail "$1 is $(jq -c "$1" <<<"$result"), expected $2"
}
