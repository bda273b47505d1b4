#!/bin/bash
# preview_module end to end on a private X server: the window, its closing,
# the fault dialogs, the exit status, standard error and the data file.
# Usage: preview_e2e.sh PREVIEW_MODULE
. "$(dirname "$0")/../scripts/private-x.sh"
set -u
program=$1
work=$(mktemp -d)
passed=0
failed=0
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_private_x "$work" || exit 1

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

# Waits up to 20 s for a visible window matching the xdotool search
# arguments; prints its id.
find_window() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

press() {  # press WINDOW KEY
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key "$2"
}

# Dismisses each dialog the running process shows until it ends (or 20 s
# pass); prints how many there were.
dismiss_dialogs() {
    local pid=$1 count=0 id
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        id=$(xdotool search --onlyvisible --class FLTK 2>/dev/null | head -n1)
        if [ -n "$id" ]; then
            count=$((count + 1))
            press "$id" Return
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                xdotool search --onlyvisible --class FLTK 2>/dev/null | grep -qx "$id" || break
                sleep 0.05
            done
        fi
        sleep 0.1
    done
    echo "$count"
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

# With "fifo" last, the sprite comes through a FIFO, which must stay.
window_case() {  # window_case NAME WIDTH HEIGHT WINDOW_W WINDOW_H [fifo]
    local name=$1 data="$work/$1.txt" pid id size status writer=
    if [ "${6:-}" = fifo ]; then
        mkfifo "$data"
        sprite "$2" "$3" >"$data" &  # waits for the module to open the FIFO
        writer=$!
    else
        sprite "$2" "$3" >"$data"
    fi
    "$program" "$data" 2>"$work/err" &
    pid=$!
    id=$(find_window --name "^$banner\$")
    check "$name" "the window appears" test -n "$id"
    if [ -z "$id" ]; then
        kill "$pid" $writer 2>/dev/null
        wait "$pid"
        return
    fi
    size=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    check "$name" "window size $size, want $4x$5" test "$size" = "$4x$5"
    if [ -n "$writer" ]; then
        check "$name" "the FIFO is kept" test -p "$data"
    else
        check "$name" "the data file is gone" test ! -e "$data"
    fi
    press "$id" Escape
    wait "$pid"
    status=$?
    check "$name" "exit status $status after Escape, want 0" test "$status" = 0
    check "$name" "standard error is empty" test ! -s "$work/err"
}

fault_case() {  # fault_case NAME DIALOGS EXPECTED-STDERR DATA-CONTENT ARGS...
    local name=$1 dialogs=$2 err=$3 content=$4 data="$work/$1.txt" pid count status
    shift 4
    [ -n "$content" ] && printf '%s' "$content" >"$data"
    local args=()
    for a in "$@"; do args+=("${a//@data/$data}"); done
    "$program" "${args[@]}" 2>"$work/err" &
    pid=$!
    count=$(dismiss_dialogs "$pid")
    wait "$pid"
    status=$?
    check "$name" "$count dialogs, want $dialogs" test "$count" = "$dialogs"
    check "$name" "exit status $status, want 1" test "$status" = 1
    check "$name" "standard error: $(cat "$work/err")" test "$(cat "$work/err")" = "$err"
    if [ -n "$content" ]; then
        check "$name" "the data file is kept" test -e "$data"
    fi
}

window_case good_small 16 8 300 83
window_case box_280_wide 139 3 300 73
window_case box_282_wide 140 120 302 307
window_case through_a_fifo 16 8 300 83 fifo

good=$(sprite 4 3)
fault_case no_argument 1 "$wrong_count" "$good"
fault_case two_arguments 1 "$wrong_count" "$good" @data @data
fault_case missing_file 1 "$failed_read" "" "$work/absent.txt"
fault_case width_out_of_range 1 "$failed_read" $'201\n3\n' @data
fault_case bad_row 2 "$failed_read" $'4\n3\n1021\n' @data
fault_case short_row 2 "$failed_read" $'4\n3\n101\n' @data

# Without a display FLTK ends the program with its own message.
sprite 4 3 >"$work/nodisplay.txt"
env -u DISPLAY "$program" 2>"$work/err"
status=$?
check no_display_no_argument "exit status $status, want 1" test "$status" = 1
check no_display_no_argument "our message, then FLTK's: $(cat "$work/err")" \
    grep -q "^Can't open display" "$work/err"
check no_display_no_argument "our message first" \
    test "$(head -n3 "$work/err")" = "$wrong_count"
env -u DISPLAY "$program" "$work/nodisplay.txt" 2>"$work/err"
status=$?
check no_display_good_file "exit status $status, want 1" test "$status" = 1
check no_display_good_file "FLTK's message" grep -q "^Can't open display" "$work/err"
check no_display_good_file "the file was read and consumed" test ! -e "$work/nodisplay.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
