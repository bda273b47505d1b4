#!/bin/bash
# The listing on a machine it is for: asm_module's listing of each sprite of
# the table below, included by examples/MACHINE.z80 and run in the
# machine's emulator (scripts/machines/MACHINE.sh, on a private X server),
# must show every pixel of the sprite in the top left corner of the screen,
# in the machine's ink on its paper, leave the rest of the screen paper and
# the whole border red, where the emulator's picture shows one, each in the
# colour of the machine's palette.  The sizes of the table are at the
# screen's edges (scripts/machines/MACHINE.sh says its size), and at the
# listing's: a sprite wider or taller than the screen is compared as far as
# the screen shows it.  The screen's place and scale are found in the
# screenshot: inside the border, or the whole picture.  Then the invader
# again, made and run from paths relative to the folder they start in, and
# the machine's own checks of its packer and program.  On a failure the
# first differing pixel is named and the screenshot kept.  Skipped (77)
# where the emulator or a tool is missing.
# The table's cases run side by side, in a few workers (this script again,
# with --cases), each on a private X server of its own (a screenshot may
# be read from the display) and with one start of the emulator for all its
# cases where the machine's file allows (NAME_runs), while the relative
# paths and the machine's own checks run here; the lines come in the
# table's order.
# With --program, a program that scripts/demo kept (MACHINE's program file)
# is opened instead, as a user would, and its screen must show SPRITE (a
# data file) the same way.
# Usage: machine_test.sh MACHINE ASM_MODULE [NOSLEEP_LIBRARY [KEEP_DIR]]
#        machine_test.sh MACHINE --program PROGRAM SPRITE
#        machine_test.sh MACHINE --cases WORK ASM_MODULE NOSLEEP KEEP_DIR NAME[=DIR]...
# (--cases: a worker's; each NAME's data file is WORK/NAME.txt, its folder
# DIR, WORK/NAME by default, and its lines go to WORK/NAME.out.)
here=$(dirname "$0")
. "$here/../scripts/private-x.sh"
. "$here/../scripts/machine.sh"
. "$here/../scripts/stop.sh"
. "$here/../scripts/speed.sh"
set -u
machine=$1
shift
program='' cases=''
if [ "$1" = --program ]; then
    program=$2 sprite_file=$3
    set -- ""
elif [ "$1" = --cases ]; then
    cases=$2
    shift 2
fi
asm=$1 nosleep=${2:-} keep=${3:-${TMPDIR:-/tmp}}
machines | grep -qx -- "$machine" || { echo "machine_test.sh: no machine $machine"; exit 2; }
missing=$("${machine}_missing")
read -r screen_width screen_height _ < <("${machine}_screen")
[ -z "$missing" ] || { echo "skipped: $missing"; exit 77; }
for tool in Xvfb pngtopnm; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
ext=$("${machine}_ext")
passed=0
failed=0

verdict() {  # verdict LINE: counts an "ok ..." or "FAIL ..." line, and says it
    case $1 in
    ok\ *) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
    echo "$1"
}

# prepare NAME DIR: the sprite of $work/NAME.txt made into the machine's
# program, DIR/sprite.EXT, in the folder DIR; what failed in DIR/run.txt
# (nothing where it did not).
prepare() {
    mkdir "$2"
    cp "$work/$1.txt" "$2/data.txt"
    if ! LD_PRELOAD=$nosleep "$asm" "$2/data.txt" "$2/sprite.asm" >/dev/null 2>"$2/err"; then
        echo "asm_module failed: $(cat "$2/err")"
    elif ! "${machine}_program" "$2/sprite.asm" "$2" >"$2/program.log" 2>&1; then
        cat "$2/program.log"
    fi >"$2/run.txt"
}

# judge NAME DIR [PROGRAM]: the line "ok NAME ..." or "FAIL NAME ..." of the
# sprite in $work/NAME.txt, run in the folder DIR (DIR/run.txt says how the
# run failed, if it did; else DIR/shot.ppm is its screen), from PROGRAM
# where given; a failing screenshot kept, and a line saying where.
judge() {
    local name=$1 dir=$2 w='' h='' how why
    { read -r w && read -r h; } <"$work/$name.txt"
    w=${w:-0} h=${h:-0}  # a size line that is missing reads as 0
    how=$([ "$w" -gt "$screen_width" ] || [ "$h" -gt "$screen_height" ] && echo ", clipped to the screen")
    [ -z "${3:-}" ] || how=", opened from $3"
    why=$(cat "$dir/run.txt")
    if [ -z "$why" ] && why=$(screen_compare "$machine" "$work/$name.txt" "$dir/shot.ppm"); then
        echo "ok $name ($w x $h$how): $why"
        return
    fi
    echo "FAIL $name ($w x $h): $why"
    if [ -s "$dir/shot.ppm" ]; then
        pnmtopng "$dir/shot.ppm" >"$keep/$machine-$name.png" 2>/dev/null &&
            echo "  the screenshot: $keep/$machine-$name.png"
    fi
}

if [ -n "$cases" ]; then
    # A worker: its cases' programs, their runs, one start of the emulator
    # for them all where the machine allows, then their screens.
    work=$cases
    own=$(mktemp -d "$work/worker.XXXXXX")
    # shellcheck disable=SC2034  # start_private_x sets it, the cleanup reads it
    xvfb=''
    stop_on_signals 'stop_processes -KILL "$xvfb"'
    start_private_x "$own" || exit 1
    shift 3
    names=() dirs=() made=()
    for case in "$@"; do
        name=${case%%=*} dir=$work/${case%%=*}
        [ "$case" = "$name" ] || dir=${case#*=}
        names+=("$name") dirs+=("$dir")
        prepare "$name" "$dir"
        [ -s "$dir/run.txt" ] || made+=("$dir")
    done
    # Each within 120 s, a hang detector: a run ends once its sprite is drawn.
    [ "${#made[@]}" = 0 ] || machine_runs "$machine" 120 "${made[@]}" || true
    for k in "${!names[@]}"; do
        judge "${names[$k]}" "${dirs[$k]}" >"$work/${names[$k]}.out"
    done
    exit 0
fi

work=$(mktemp -d)
# shellcheck disable=SC2034  # start_private_x sets it, the cleanup reads it
xvfb=''
stop_on_signals 'stop_processes -KILL "$xvfb"; rm -rf "$work"'
start_private_x "$work" || exit 1

echo "--- $("${machine}_title")"
if [ -n "$program" ]; then
    cp "$sprite_file" "$work/kept_program.txt"
    mkdir "$work/kept_program"
    "${machine}_run" "$program" "$work/kept_program" 60 >"$work/kept_program/run.txt"
    judge kept_program "$work/kept_program" "$program" >"$work/kept_program.out"
    verdict "$(head -n1 "$work/kept_program.out")"
    tail -n +2 "$work/kept_program.out"
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
fi

# sprite WIDTH HEIGHT KIND: a sprite data file; KIND is random (seeded by
# the size), corners (the four corner pixels set), or bytes (the row bytes
# count up from 0, so that a sprite of 256 bytes holds every byte value).
sprite() {
    awk -v w="$1" -v h="$2" -v kind="$3" 'BEGIN {
        srand(w * 1000 + h); print w; print h
        for (j = 0; j < h; j++) {
            row = ""
            for (i = 0; i < w; i++) {
                if (kind == "random") b = int(rand() * 2)
                else if (kind == "corners") b = (i == 0 || i == w - 1) && (j == 0 || j == h - 1)
                else { v = (j * int((w + 7) / 8) + int(i / 8)) % 256; b = int(v / 2 ^ (7 - i % 8)) % 2 }
                row = row b
            }
            print row
        }
    }'
}

for example in invader heart disc; do
    # shellcheck disable=SC2154  # scripts/machine.sh's
    cp "$machine_examples/$example.txt" "$work/$example.txt"
done
: >"$work/empty_data_file.txt"
printf '16\n' >"$work/width_line_only.txt"
sprite 3 3 random >"$work/smallest.txt"
sprite 256 8 bytes >"$work/every_byte_value.txt"
widths=(3 8 9 13 "$((screen_width - 1))" "$screen_width")
for w in "${widths[@]}"; do sprite "$w" 7 random >"$work/width_$w.txt"; done
sprite $((screen_width - 1)) $((screen_height - 1)) random >"$work/just_inside_the_screen.txt"
sprite "$screen_width" "$screen_height" corners >"$work/corners_of_the_screen.txt"
sprite $((screen_width + 1)) $((screen_height + 1)) random >"$work/just_past_the_screen.txt"
sprite 300 200 random >"$work/wider_and_taller.txt"
sprite 8 480 random >"$work/narrow_and_tallest.txt"
sprite 640 3 random >"$work/widest_and_short.txt"
sprite 400 480 random >"$work/thirty_thousand_bytes.txt"
sprite 640 480 random >"$work/largest.txt"
# However deep the folder of a run, nothing may be left beside it: a unix
# socket's path holds 107 bytes at most, and an emulator given a longer one
# may cut it and make the socket elsewhere, where nothing removes it.
mkdir "$work/deep"
deep=$work/deep/$(printf 'd%.0s' $(seq 110))
cp "$work/invader.txt" "$work/deep_folder.txt"
table=("deep_folder=$deep" invader heart disc empty_data_file width_line_only smallest every_byte_value
    "${widths[@]/#/width_}" just_inside_the_screen corners_of_the_screen just_past_the_screen wider_and_taller
    narrow_and_tallest widest_and_short thirty_thousand_bytes largest)
# The workers: as many as the run's cores (run_cores), up to 4, or up to what the
# machine's file says (NAME_workers) where a worker's start of the
# emulator costs more than it saves; each takes every fourth case (or
# every second, or all), so that the largest sprites are shared among
# them.  The deep folder comes first, where an emulator that runs a
# worker's cases at one start keeps its own files.
most=4
! declare -F "${machine}_workers" >/dev/null || most=$("${machine}_workers")
workers=$(run_cores)
[ "$workers" -le "$most" ] || workers=$most
pids=()
for ((k = 0; k < workers; k++)); do
    share=()
    for ((i = k; i < ${#table[@]}; i += workers)); do share+=("${table[$i]}"); done
    owned "$BASH" "$0" "$machine" --cases "$work" "$asm" "$nosleep" "$keep" "${share[@]}" >"$work/worker$k.log" 2>&1
    # shellcheck disable=SC2154  # owned's (scripts/stop.sh)
    pids+=("$owned_pid")
done

# Meanwhile, here: the program made and run with paths relative to the
# folder they are started in, as a user may give them; then the machine's
# own checks.
{
    mkdir "$work/relative"
    cp "$work/invader.txt" "$work/relative/data.txt"
    whole_asm=$(realpath -- "$asm") whole_nosleep=${nosleep:+$(realpath -- "$nosleep")}
    if ! why=$(cd "$work" && LD_PRELOAD=$whole_nosleep "$whole_asm" relative/data.txt relative/sprite.asm 2>&1 >/dev/null &&
        "${machine}_program" relative/sprite.asm relative 2>&1 && "${machine}_run" "relative/sprite.$ext" relative 60); then
        echo "FAIL relative_paths: $why"
    elif why=$(screen_compare "$machine" "$work/invader.txt" "$work/relative/shot.ppm"); then
        echo "ok relative_paths: relative/sprite.$ext from $work: $why"
    else
        echo "FAIL relative_paths: $why"
    fi
    mkdir "$work/checks"
    "${machine}_checks" "$work/checks"
} >"$work/here.out"

for k in "${!pids[@]}"; do
    status=0
    wait_owned "${pids[$k]}" || status=$?
    [ "$status" = 0 ] || echo "worker $k ended with $status"
    cat "$work/worker$k.log"
done
for case in "${table[@]:1}" "${table[0]}"; do
    name=${case%%=*}
    if [ -s "$work/$name.out" ]; then
        verdict "$(head -n1 "$work/$name.out")"
        tail -n +2 "$work/$name.out"
    else
        verdict "FAIL $name: not checked: its worker said no verdict"
    fi
done
beside=$(find "$work/deep" -mindepth 1 -maxdepth 1 ! -path "$deep" -printf '%f (%y) ')
if [ -z "$beside" ]; then
    verdict "ok deep_folder_leaves_nothing_beside_it: a folder of ${#deep} bytes"
else
    verdict "FAIL deep_folder_leaves_nothing_beside_it: beside its folder of ${#deep} bytes: $beside"
fi
while IFS= read -r line; do
    verdict "$line"
done <"$work/here.out"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
