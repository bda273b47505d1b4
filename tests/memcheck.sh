#!/bin/bash
# Both programs under valgrind memcheck, with no argument, on a good data
# file and on a bad one: no invalid read or write and no use of an
# uninitialised value.  Memory still held at exit is not counted: the preview
# keeps its window and FLTK its display until the process ends.  Each case
# first confirms, from valgrind's closing summary, that valgrind ran the
# program to its end: a valgrind that aborts exits with 1 too, like a bad
# data file.  Where valgrind is missing or cannot run at all (some
# architectures, or under emulation), that is, where the first case ends
# without that summary, the test ends with 77, skipped, and says why; errors
# that valgrind reports are failures wherever they are found.
# Usage: memcheck.sh ASM_MODULE PREVIEW_MODULE NOSLEEP_LIBRARY
. "$(dirname "$0")/../scripts/private-x.sh"
. "$(dirname "$0")/../scripts/stop.sh"
set -u
asm=$1 preview=$2 nosleep=$3
work=$(mktemp -d)
# shellcheck disable=SC2034  # start_private_x sets it, the cleanup reads it
xvfb='' pid=''
stop_on_signals 'stop_processes "$pid"; stop_processes -KILL "$xvfb"; rm -rf "$work"'
passed=0
failed=0
memcheck=(valgrind --error-exitcode=99 --leak-check=no --track-origins=yes
    --log-file="$work/valgrind")

if ! command -v valgrind >/dev/null; then
    echo "skipped: valgrind is not installed (it is not built for every architecture)"
    exit 77
fi
verdict() {  # verdict NAME STATUS WANT
    if ! grep -q 'ERROR SUMMARY: ' "$work/valgrind"; then
        failed=$((failed + 1))
        echo "FAIL $1: valgrind did not run the program to its end (exit status $2); its log:"
        tail -n 20 "$work/valgrind"
    elif [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $1: exit status $2, want $3 (99: memcheck found errors)"
        echo "--- standard error:"
        cat "$work/err"
        echo "--- valgrind:"
        cat "$work/valgrind"
    fi
    rm -f "$work/valgrind"
}

# The first case runs the program that is to be checked, so valgrind is tried
# on that very binary: one of another architecture, cross-built and run
# under qemu-user, is checked wherever valgrind can run it.
LD_PRELOAD=$nosleep "${memcheck[@]}" "$asm" >/dev/null 2>"$work/err"
status=$?
if ! grep -q 'ERROR SUMMARY: ' "$work/valgrind" 2>/dev/null; then
    reason=$(grep -h '^valgrind:' "$work/err" "$work/valgrind" 2>/dev/null | head -n 5)
    echo "skipped: valgrind cannot run $asm here; it says:"
    echo "${reason:-$(tail -n 5 "$work/err")}"
    exit 77
fi
verdict asm_module_no_argument $status 1

# 13 wide: the last byte of each row is a partial one, padded with zeros.
good=$'13\n3\n1000000000001\n1111111111111\n0101010101010\n'
bad=$'16\n3\n1000000000000001\n11111111111111x1\n'

printf '%s' "$good" >"$work/good.txt"
LD_PRELOAD=$nosleep "${memcheck[@]}" "$asm" "$work/good.txt" "$work/out.asm" >/dev/null 2>"$work/err"
verdict asm_module_good $? 0
printf '%s' "$bad" >"$work/bad.txt"
LD_PRELOAD=$nosleep "${memcheck[@]}" "$asm" "$work/bad.txt" "$work/out.asm" >/dev/null 2>"$work/err"
verdict asm_module_bad $? 1

start_private_x "$work" || exit 1

# Runs the preview under memcheck and presses KEY on each window it shows
# until it ends, for at most 300 s, a hang detector: under emulation (another architecture
# under qemu-user) valgrind runs the preview far more slowly than here.  Its
# windows are found by the banner that titles the preview window and its
# dialogs, or by the dialogs' class.  Without DATA the preview runs with no
# argument.
preview_run() {  # preview_run NAME WANT KEY [DATA]
    local name=$1 want=$2 key=$3 id status args=()
    if [ $# -gt 3 ]; then
        printf '%s' "$4" >"$work/$name.txt"
        args=("$work/$name.txt")
    fi
    "${memcheck[@]}" "$preview" "${args[@]}" 2>"$work/err" &
    pid=$!
    local until=$((SECONDS + 300))
    while [ "$SECONDS" -lt "$until" ]; do
        kill -0 "$pid" 2>/dev/null || break
        id=$({ xdotool search --onlyvisible --name '^Brunvel Small Preview Module' ||
            xdotool search --onlyvisible --class FLTK; } 2>/dev/null | head -n1)
        if [ -n "$id" ]; then
            xdotool windowfocus --sync "$id" 2>/dev/null
            xdotool key "$key"
            sleep 0.5
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    pid=
    verdict "$name" "$status" "$want"
}

preview_run preview_module_good 0 Escape "$good"
preview_run preview_module_bad 1 Return "$bad"
preview_run preview_module_no_argument 1 Return

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
