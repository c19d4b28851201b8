# A private X server for the shell's tests, sourced by them:
#   start_private_x <work folder>   sets x_pid and DISPLAY, XAUTHORITY exported
#   stop_x                          stops it (nothing when none runs)
# The server picks the first free display itself (its lock file settles a
# race with another run starting at the same moment) and writes the number
# to the descriptor once it accepts connections. It admits only clients with
# this test's cookie, and only on its local socket. It keeps its state when
# its last client leaves (-noreset): a restart and later starts each leave it
# without clients for a moment, and a server resetting then refuses the next
# connection on a loaded machine. The caller defines fail.

x_pid=

start_private_x() {
    local work=$1 cookie display=
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server takes every cookie of its file whatever display it names; the
    # clients' file names the display the server chose.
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
    export DISPLAY=":$display"
}

stop_x() {
    [ -n "$x_pid" ] || return 0
    kill "$x_pid" 2>/dev/null || true
    wait "$x_pid" 2>/dev/null || true
    x_pid=
}
