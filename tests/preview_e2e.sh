#!/bin/bash
# preview_module end to end: the window, its size and its closing, the fault
# dialogs, the exit status, standard error and the data file.
# Usage: preview_e2e.sh PREVIEW_MODULE FLTK_SERIES [x11|wayland [SCALE [WINDOW_PROBE]]]
# On a private X server (x11, the default) or as a Wayland client of a
# private sway (FLTK 1.4), at FLTK's scale factor SCALE (default 1; other
# factors need FLTK 1.4).  Ends with 77, the test skipped, where FLTK cannot.
# With WINDOW_PROBE (tests/window_probe.cpp, built) the labels of the real
# window are read too: the sprite's size and the time of the preview, and
# FLTK's scheme, which a case takes from FLTK_SCHEME.
. "$(dirname "$0")/../scripts/private-x.sh"
. "$(dirname "$0")/../scripts/private-wayland.sh"
. "$(dirname "$0")/../scripts/stop.sh"
. "$(dirname "$0")/../scripts/speed.sh"
set -u
program=$1 fltk=$2 backend=${3:-x11} scale=${4:-1} probe=${5:-}
if [ "$fltk" = 1.3 ] && [ "$backend" = wayland ]; then
    echo "skipped: FLTK $fltk has no Wayland backend"
    exit 77
fi
if [ "$fltk" = 1.3 ] && [ "$scale" != 1 ]; then
    echo "skipped: FLTK $fltk draws at scale factor 1 only"
    exit 77
fi
work=$(mktemp -d)
passed=0
failed=0
xvfb='' wayland='' wayland_dir='' pid='' writer=''
cleanup() {
    stop_processes "$pid" "$writer"
    stop_processes "$xvfb" "$wayland"
    rm -rf "$work" ${wayland_dir:+"$wayland_dir"}
}
stop_on_signals cleanup

if [ "$backend" = wayland ]; then
    start_private_wayland || exit 1
else
    start_private_x "$work" || exit 1
fi
export FLTK_SCALING_FACTOR=$scale
# Each case sets FLTK's scheme itself (case_scheme), or leaves FLTK's own.
unset FLTK_SCHEME
case_scheme=

banner="Brunvel Small Preview Module - v. 1.0"
wrong_count="$banner
	the module is not correctly configured: please
	provide the data file only (i.e. one parameter)."
failed_read="$banner
	this module cannot open the data file or
	the file has a wrong format."

check() {  # check NAME CONDITION-TEXT COMMAND...
    local name=$1 what=$2
    shift 2
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name: $what"
    fi
}

# The display's side of the test, for each backend: finding windows, their
# size, keys and the close request.  On X11 through xdotool and xwininfo; on
# Wayland through sway's command socket, with wtype for keys.

# Prints "ID PID WIDTHxHEIGHT TITLE" for each window of sway's (Wayland), the
# size in device pixels at output scale 1.
views() {
    swaymsg -t get_tree -r 2>/dev/null | jq -r '.. | objects | select(.pid? != null) |
        "\(.id) \(.pid) \(.geometry.width)x\(.geometry.height) \(.name // "")"'
}

# Waits up to 120 s (a hang detector) for a window titled TITLE; prints its
# id.
find_window() {  # find_window TITLE
    local id
    for _ in $(seq 1200); do
        if [ "$backend" = wayland ]; then
            id=$(views | awk -v t="$1" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, "") } $0 == t { print id; exit }')
        else
            id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        fi
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

window_list() {  # the titles of the windows that show, on one line
    if [ "$backend" = wayland ]; then
        views | awk '{ $1 = $2 = $3 = ""; sub(/^ +/, ""); printf "\"%s\" ", $0 }'
    else
        for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            printf '"%s" ' "$(xdotool getwindowname "$w" 2>/dev/null)"
        done
    fi
}

window_size() {  # window_size ID: WIDTHxHEIGHT in device pixels
    if [ "$backend" = wayland ]; then
        views | awk -v id="$1" '$1 == id { print $3 }'
    else
        xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
    fi
}

# Presses KEY in window ID.  On Wayland each key is a wtype call of its own,
# after a pause: FLTK 1.4 takes Escape by its key code, and wtype numbers the
# keys of a call from Escape's code on, so Escape must come first; the pause
# lets the client take the keymap of wtype's new keyboard first.
press() {  # press ID KEY
    if [ "$backend" = wayland ]; then
        swaymsg "[con_id=$1] focus" >/dev/null
        wtype -s 300 -k "$2"
    else
        xdotool windowfocus --sync "$1" 2>/dev/null
        xdotool key "$2"
    fi
}

# The compositor's close request, as a window's close button sends it.
close_request() {  # close_request ID
    swaymsg "[con_id=$1] kill" >/dev/null
}

# The id of a dialog of the process PID, if one shows.  On X11 a dialog is a
# window of FLTK's class; on Wayland a window of the process.
dialog_of() {  # dialog_of PID
    if [ "$backend" = wayland ]; then
        views | awk -v pid="$1" '$2 == pid { print $1; exit }'
    else
        xdotool search --onlyvisible --class FLTK 2>/dev/null | head -n1
    fi
}

# The title that the display shows for window ID: on X11 its WM_NAME.
title_of() {  # title_of ID
    if [ "$backend" = wayland ]; then
        views | awk -v id="$1" '$1 == id { $1 = $2 = $3 = ""; sub(/^ +/, ""); print; exit }'
    else
        xprop -id "$1" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'
    fi
}

# Dismisses each dialog the running process shows until it ends (or 120 s
# pass, a hang detector); prints how many there were.  Notes each one's
# title, a line each, in $work/titles.  After its key a dialog has 5 s to
# go, a scaled figure; one that is still there then counts again.
dismiss_dialogs() {
    local pid=$1 count=0 id key=Return until=$((SECONDS + 120)) gone
    [ "$backend" = wayland ] && key=Escape  # the one key wtype gives FLTK rightly
    while [ "$SECONDS" -lt "$until" ]; do
        kill -0 "$pid" 2>/dev/null || break
        id=$(dialog_of "$pid")
        if [ -n "$id" ]; then
            count=$((count + 1))
            echo "\"$(title_of "$id")\"" >>"$work/titles"
            press "$id" "$key"
            gone=$((SECONDS + $(scaled 5)))
            while [ "$SECONDS" -lt "$gone" ]; do
                kill -0 "$pid" 2>/dev/null || break
                [ "$(dialog_of "$pid")" = "$id" ] || break
                sleep 0.05
            done
        fi
        sleep 0.1
    done
    echo "$count"
}

# Counts the dark green (00 91 00) device pixels of the window ID on the
# screen, from a screenshot by grim (Wayland only).
green_on_screen() {  # green_on_screen ID
    local geometry header
    geometry=$(swaymsg -t get_tree -r | jq -r --argjson id "$1" '.. | objects | select(.id? == $id) |
        "\(.rect.x + .window_rect.x),\(.rect.y + .window_rect.y) \(.window_rect.width)x\(.window_rect.height)"')
    grim -t ppm -g "$geometry" "$work/shot.ppm" 2>/dev/null || return 1
    header=$(head -n3 "$work/shot.ppm" | wc -c)
    tail -c +$((header + 1)) "$work/shot.ppm" | od -An -v -tx1 -w3 | grep -c '^ 00 91 00$'
}

sprite() {  # sprite WIDTH HEIGHT: a checkered sprite
    local w=$1 h=$2 j i row
    echo "$w"
    echo "$h"
    for ((j = 0; j < h; j++)); do
        row=
        for ((i = 0; i < w; i++)); do row+=$(((i + j) % 2)); done
        echo "$row"
    done
}

# How a window case ends: "escape" presses Escape, "close" sends the
# compositor's close request (Wayland).  With "fifo", the sprite comes
# through a FIFO, which must stay.  The window's size is given at scale 1.
window_case() {  # window_case NAME WIDTH HEIGHT WINDOW_W WINDOW_H escape|close [fifo]
    local name=$1 data="$work/$1.txt" id size status want green
    writer=
    want=$(($4 * scale))x$(($5 * scale))
    if [ "${7:-}" = fifo ]; then
        mkfifo "$data"
        sprite "$2" "$3" >"$data" &  # waits for the module to open the FIFO
        writer=$!
    else
        sprite "$2" "$3" >"$data"
    fi
    local before after scheme=()
    [ -z "$case_scheme" ] || scheme=(FLTK_SCHEME="$case_scheme")
    before=$(date +%s)
    if [ -n "$probe" ]; then
        env "${scheme[@]}" LD_PRELOAD="$probe${LD_PRELOAD:+ $LD_PRELOAD}" WINDOW_PROBE_OUT="$work/$name.window" \
            "$program" "$data" 2>"$work/err" &
    else
        env "${scheme[@]}" "$program" "$data" 2>"$work/err" &
    fi
    pid=$!
    id=$(find_window "$banner")
    after=$(date +%s)
    check "$name" "no window titled \"$banner\" within 20 s; windows: $(window_list)" test -n "$id"
    if [ -z "$id" ]; then
        stop_processes "$pid" "$writer"
        pid='' writer=''
        return
    fi
    size=$(window_size "$id")
    check "$name" "window size $size, want $want" test "$size" = "$want"
    if [ "$backend" = wayland ]; then
        # Each set pixel (half of the checkered sprite) is 2 x 2 pixels of
        # FLTK's, scale x scale device pixels each; drawing may still be on
        # its way when the window appears.
        want=$((($2 * $3 / 2) * 4 * scale * scale))
        for _ in $(seq 50); do
            green=$(green_on_screen "$id")
            [ "$green" = "$want" ] && break
            sleep 0.1
        done
        check "$name" "$green dark green pixels on the screen, want $want" test "$green" = "$want"
    fi
    [ -z "$probe" ] || labels_case "$name" "$2" "$3" "$before" "$after"
    [ "$backend" != x11 ] || named_case "$name" "$id"
    if [ -n "$writer" ]; then
        check "$name" "the FIFO is kept" test -p "$data"
    else
        check "$name" "the data file is gone" test ! -e "$data"
    fi
    if [ "$6" = close ]; then
        close_request "$id"
    else
        press "$id" Escape
    fi
    wait "$pid"
    status=$?
    pid=
    stop_processes "$writer"
    writer=
    check "$name" "exit status $status after $6, want 0" test "$status" = 0
    check "$name" "standard error is not empty: $(cat "$work/err")" test ! -s "$work/err"
}

# The labels of the window that the probe saw: the size, then the time of
# the preview, in local time, between the second before the program started
# and the one when its window showed.
labels_case() {  # labels_case NAME WIDTH HEIGHT BEFORE AFTER
    local name=$1 size time scheme t ok=
    size=$(sed -n '2s/^child 10 10 190 20 //p' "$work/$name.window" 2>/dev/null)
    time=$(sed -n '3s/^child 10 30 190 20 //p' "$work/$name.window" 2>/dev/null)
    scheme=$(sed -n 's/^scheme //p' "$work/$name.window" 2>/dev/null)
    check "$name" "FLTK's scheme \"$scheme\", want \"${case_scheme:-(none)}\"" test "$scheme" = "${case_scheme:-(none)}"
    check "$name" "size label \"$size\", want \"Sprite size: $2 x $3\" (the probe saw: $(tr '\n' '|' <"$work/$name.window" 2>/dev/null))" \
        test "$size" = "Sprite size: $2 x $3"
    for ((t = $4; t <= $5; t++)); do
        [ "$time" = "preview time: $(date -d "@$t" '+%Y-%m-%d %H:%M:%S')" ] && ok=yes
    done
    check "$name" "time label \"$time\", want the local time between $(date -d "@$4" '+%F %T') and $(date -d "@$5" '+%F %T')" \
        test -n "$ok"
}

# What the display knows of the window ID on X11, as FLTK sets it from the
# program's name when the window is shown with it: the command that started
# the program (WM_COMMAND), which a session manager restarts, and with FLTK
# 1.4 the window's class from the program's file name (FLTK 1.3 gives
# every window the class "FLTK").
named_case() {  # named_case NAME ID
    local command class
    command=$(xprop -id "$2" WM_COMMAND 2>/dev/null | sed -n 's/^WM_COMMAND(STRING) = { \(.*\) }$/\1/p')
    check "$1" "WM_COMMAND [$command], want [\"$program\"]" test "$command" = "\"$program\""
    [ "$fltk" = 1.3 ] && return
    class=$(xprop -id "$2" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    local want
    want="\"${program##*/}\", \"$(sed 's/^./\u&/' <<<"${program##*/}")\""
    check "$1" "WM_CLASS [$class], want [$want]" test "$class" = "$want"
}

fault_case() {  # fault_case NAME DIALOGS EXPECTED-STDERR DATA-CONTENT ARGS...
    local name=$1 dialogs=$2 err=$3 content=$4 data="$work/$1.txt" count status
    shift 4
    [ -n "$content" ] && printf '%s' "$content" >"$data"
    local args=()
    for a in "$@"; do args+=("${a//@data/$data}"); done
    : >"$work/titles"
    "$program" "${args[@]}" 2>"$work/err" &
    pid=$!
    count=$(dismiss_dialogs "$pid")
    wait "$pid"
    status=$?
    pid=
    check "$name" "$count dialogs, want $dialogs" test "$count" = "$dialogs"
    check "$name" "dialog titles $(tr '\n' ' ' <"$work/titles"), each want \"$banner\"" \
        test "$(sort -u "$work/titles")" = "\"$banner\""
    check "$name" "exit status $status, want 1" test "$status" = 1
    check "$name" "standard error: $(cat "$work/err")" test "$(cat "$work/err")" = "$err"
    if [ -n "$content" ]; then
        check "$name" "the data file is kept" test -e "$data"
    fi
}

window_case good_small 16 8 300 83 escape
window_case box_280_wide 139 3 300 73 escape
window_case box_282_wide 140 120 302 307 escape
window_case through_a_fifo 16 8 300 83 escape fifo
case_scheme=plastic
window_case scheme_from_the_environment 16 8 300 83 escape
case_scheme=
if [ "$backend" = wayland ]; then
    window_case closed_by_the_compositor 16 8 300 83 close
fi

good=$(sprite 4 3)
fault_case no_argument 1 "$wrong_count" "$good"
if [ "$backend" = x11 ] && [ "$scale" = 1 ]; then
    fault_case two_arguments 1 "$wrong_count" "$good" @data @data
    fault_case missing_file 1 "$failed_read" "" "$work/absent.txt"
    fault_case width_out_of_range 1 "$failed_read" $'201\n3\n' @data
    fault_case bad_row 2 "$failed_read" $'4\n3\n1021\n' @data
    fault_case short_row 2 "$failed_read" $'4\n3\n101\n' @data

    # Without a display FLTK ends the program with its own message.
    sprite 4 3 >"$work/nodisplay.txt"
    env -u DISPLAY -u FLTK_BACKEND "$program" 2>"$work/err"
    status=$?
    check no_display_no_argument "exit status $status, want 1" test "$status" = 1
    check no_display_no_argument "our message, then FLTK's: $(cat "$work/err")" \
        grep -q "^Can't open display" "$work/err"
    check no_display_no_argument "our message first: $(head -n3 "$work/err")" \
        test "$(head -n3 "$work/err")" = "$wrong_count"
    env -u DISPLAY -u FLTK_BACKEND "$program" "$work/nodisplay.txt" 2>"$work/err"
    status=$?
    check no_display_good_file "exit status $status, want 1" test "$status" = 1
    check no_display_good_file "FLTK's message: $(cat "$work/err")" \
        grep -q "^Can't open display" "$work/err"
    check no_display_good_file "the file was read and consumed" test ! -e "$work/nodisplay.txt"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
