# shellcheck shell=bash
# Sourced by the bash scripts that need a Wayland display of their own.

# This file's folder, whatever folder the caller stands in later.
private_wayland_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# start_private_wayland: starts sway's headless backend, drawing in
# software, with a new folder of /tmp (0700) as its runtime folder, its path
# in wayland_dir: a socket's path holds 107 bytes at most, and the suite's
# temporary folders nest deep.  Waits up to 60 s (a hang detector) until
# its Wayland and command sockets are there; sets wayland to its process id
# and exports XDG_RUNTIME_DIR, WAYLAND_DISPLAY, SWAYSOCK and
# FLTK_BACKEND=wayland, and unsets DISPLAY, so that FLTK draws as a Wayland
# client and nothing reaches an X server.  Returns 1 if sway did not start;
# its log is $wayland_dir/sway.log.  Stop it with kill "$wayland", then
# remove $wayland_dir.
start_private_wayland() {
    local dir socket ipc
    dir=$(mktemp -d /tmp/private-wayland.XXXXXX) || return 1
    # shellcheck disable=SC2034  # the caller's, which removes it
    wayland_dir=$dir
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$private_wayland_dir/private-wayland.config" >"$dir/sway.log" 2>&1 &
    wayland=$!
    for _ in $(seq 600); do
        socket=$(find "$dir" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n1)
        ipc=$(find "$dir" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n1)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        kill -0 "$wayland" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$socket" ] || [ -z "$ipc" ]; then
        echo "sway did not start:"
        tail -n 5 "$dir/sway.log"
        return 1
    fi
    unset DISPLAY
    export XDG_RUNTIME_DIR=$dir WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc FLTK_BACKEND=wayland
}
