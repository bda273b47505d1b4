#!/bin/bash
# The demo's endings: run from another folder, on a copy of the project,
# with TMPDIR an empty folder of its own, each case must end with its exit
# status, leave TMPDIR empty and leave no process of its session running.
#   good_without_a_display   the preview on the demo's own X server        0
#   good_on_a_display        the preview on the user's display, closed     0
#   preview_refuses          256 x 192: converted, but too large to show   1
#   converter_refuses        a bad row                                     1
#   term_while_shown         TERM to the demo while the window shows       143
#   int_while_shown          INT to its process group, as from a terminal  130
# Usage: demo_test.sh SOURCE_DIR
. "$(dirname "$0")/../scripts/private-x.sh"
. "$(dirname "$0")/../scripts/stop.sh"
set -u
src=$1
work=$(mktemp -d)
xvfb=
trap 'trap "" INT TERM; stop_processes "$xvfb"; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0
failed=0
check() {  # check NAME WHAT COMMAND...
    local name=$1 what=$2
    shift 2
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name: $what"; fi
}

mkdir "$work/project" "$work/elsewhere"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/project" -xf -
demo=$work/project/scripts/demo
out=$work/project/build/demo
banner="Brunvel Small Preview Module - v. 1.0"
start_private_x "$work" || exit 1
display=$DISPLAY
unset DISPLAY FLTK_BACKEND

cp "$src/examples/heart.txt" "$work/elsewhere/heart.txt"
awk 'BEGIN { print 256; print 192; for (j = 0; j < 192; j++) { r = ""; for (i = 0; i < 256; i++) r = r ((i + j) % 2); print r } }' \
    >"$work/elsewhere/screen.txt"
printf '4\n3\n1021\n' >"$work/elsewhere/bad.txt"

# What is left of the session SID: its processes, a line each.
left_of() {
    ps -eo sid=,pid=,args= | awk -v sid="$1" '$1 == sid { $1 = ""; sub(/^ /, ""); print }'
}

# A session of its own, and INT not ignored: a script's command in the
# background ignores it, one that a terminal's shell starts does not.
as_from_a_terminal=(setsid env --default-signal=INT)

# demo_case NAME WANT_STATUS DISPLAY|- ACTION SPRITE: runs the demo on
# SPRITE (a file of the folder it is started in) in a session of its own;
# ACTION is what the test does: nothing, or once the preview's window shows
# on DISPLAY, "escape" (close it), "term" (TERM to the demo) or "int" (INT to
# its process group).  Its output is kept in $work/NAME.out.
demo_case() {
    local name=$1 want=$2 on=$3 action=$4 sprite=$5 tmp=$work/tmp-$1 pid status window= left
    mkdir "$tmp"
    local screen=(-u DISPLAY)
    [ "$on" = - ] || screen=(DISPLAY="$on")
    (
        cd "$work/elsewhere" || exit 1
        exec env -u WAYLAND_DISPLAY "${screen[@]}" TMPDIR="$tmp" "${as_from_a_terminal[@]}" "$demo" "$sprite"
    ) >"$work/$name.out" 2>&1 </dev/null &
    pid=$!
    if [ "$action" != nothing ]; then
        for _ in $(seq 600); do
            window=$(DISPLAY=$on xdotool search --onlyvisible --name "^$banner\$" 2>/dev/null | head -n1)
            [ -n "$window" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        check "$name" "no preview window on $on within 60 s; the demo said: $(tail -n 5 "$work/$name.out")" \
            test -n "$window"
        case $action in
        escape) [ -z "$window" ] || DISPLAY=$on xdotool windowfocus --sync "$window" key Escape ;;
        term) kill -TERM "$pid" ;;
        int) kill -INT -- "-$pid" ;;
        esac
    fi
    for _ in $(seq 1200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        check "$name" "the demo did not end within 120 s; it said: $(tail -n 5 "$work/$name.out")" false
        pkill -KILL -s "$pid"
    fi
    wait "$pid"
    status=$?
    check "$name" "exit status $status, want $want; the demo said: $(tail -n 5 "$work/$name.out")" \
        test "$status" = "$want"
    check "$name" "TMPDIR holds: $(ls -A "$tmp" | tr '\n' ' ')" test -z "$(ls -A "$tmp")"
    # A process that was just stopped may still be on its way out.
    for _ in $(seq 50); do
        left=$(left_of "$pid")
        [ -z "$left" ] && break
        sleep 0.1
    done
    check "$name" "processes left: $left" test -z "$left"
    echo "$name: exit status $status; ls -A TMPDIR: [$(ls -A "$tmp")]; its session's processes: [$left]"
    [ -z "$left" ] || pkill -KILL -s "$pid"  # not left to the next case
    rmdir "$tmp" 2>/dev/null
}

demo_case good_without_a_display 0 - nothing heart.txt
check good_without_a_display "kept: $(ls "$out" 2>&1 | tr '\n' ' ')" \
    test -s "$out/heart.asm" -a -s "$out/spectrum.png" -a -s "$out/preview.png" -a -s "$out/heart.sna"
check good_without_a_display "the path of the snapshot: $(grep -F .sna "$work/good_without_a_display.out")" \
    grep -qxF -- "--- the Spectrum program that draws it, kept as a 48K snapshot for any Spectrum emulator: $out/heart.sna" \
    "$work/good_without_a_display.out"
# The kept snapshot, opened in Fuse as a user would, shows the heart.
TMPDIR=$work "$src/tests/spectrum_test.sh" --snapshot "$out/heart.sna" "$src/examples/heart.txt" \
    >"$work/snapshot.out" 2>&1
check good_without_a_display "the kept snapshot in Fuse: $(cat "$work/snapshot.out")" \
    grep -q '^ok kept_snapshot' "$work/snapshot.out"
demo_case good_on_a_display 0 "$display" escape heart.txt
demo_case preview_refuses 1 - nothing screen.txt
check preview_refuses "the demo's words: $(tail -n 2 "$work/preview_refuses.out")" \
    grep -q 'demo: the sprite is 256 x 192 pixels, and the preview shows at most 200 x 120' "$work/preview_refuses.out"
check preview_refuses "build/demo/preview.png is kept" test ! -e "$out/preview.png"
check preview_refuses "no listing kept" test -s "$out/screen.asm"
demo_case converter_refuses 1 - nothing bad.txt
check converter_refuses "asm_module's message: $(tail -n 4 "$work/converter_refuses.out")" \
    grep -q 'file row 3, column 3, invalid character' "$work/converter_refuses.out"
demo_case term_while_shown 143 "$display" term heart.txt
demo_case int_while_shown 130 "$display" int heart.txt

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
