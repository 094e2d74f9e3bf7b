# A virtual display for the Windows tests; source it from bash.
#   quill_xvfb_start   starts Xvfb on a free display and exports DISPLAY,
#                      unless DISPLAY already names a working display
#   quill_xvfb_stop    stops the Xvfb this shell started
quill_xvfb_start() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local n=91
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    QUILL_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on :$n" >&2
    return 1
}

quill_xvfb_stop() {
    if [ -n "${QUILL_XVFB_PID:-}" ]; then
        kill "$QUILL_XVFB_PID" 2>/dev/null || true
        wait "$QUILL_XVFB_PID" 2>/dev/null || true
        unset QUILL_XVFB_PID
    fi
}
