# shellcheck shell=bash
# Sourced by the bash scripts that need a display of their own.
# start_private_x WORKDIR: starts Xvfb on a free display (24-bit colour), sets
# xvfb to its process id and exports DISPLAY, and FLTK_BACKEND=x11 with
# WAYLAND_DISPLAY unset, so that FLTK 1.4 uses it even within a Wayland
# session; returns 1 if it did not start.
# -noreset: by default the server resets whenever its last client leaves, and
# a client that connects during the reset loses its connection; the tests
# connect and leave all the time (every xdotool call is a client).
# It has 60 s to start, a hang detector: the wait ends as soon as it has.
# -nolisten unix: its clients reach it by its abstract socket alone, so that
# it makes nothing in /tmp (no /tmp/.X11-unix, which it would make on a
# system that has none, owned by the user, no socket there and no lock
# file), and a server that is killed leaves nothing behind.  So it is
# stopped with KILL: a TERM that comes while it is still starting may be
# missed, and the server then waits for clients for ever.
start_private_x() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset \
        3>"$1/display" >/dev/null 2>&1 &
    # shellcheck disable=SC2034  # the caller's, which stops it
    xvfb=$!
    for _ in $(seq 600); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || { echo "Xvfb did not start"; return 1; }
    unset WAYLAND_DISPLAY
    DISPLAY=":$(head -n1 "$1/display")"
    export DISPLAY FLTK_BACKEND=x11
}
