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
# With --program, a program that scripts/demo kept (MACHINE's program file)
# is opened instead, as a user would, and its screen must show SPRITE (a
# data file) the same way.
# Usage: machine_test.sh MACHINE ASM_MODULE [NOSLEEP_LIBRARY [KEEP_DIR]]
#        machine_test.sh MACHINE --program PROGRAM SPRITE
here=$(dirname "$0")
. "$here/../scripts/private-x.sh"
. "$here/../scripts/machine.sh"
. "$here/../scripts/stop.sh"
set -u
machine=$1
shift
program=
if [ "$1" = --program ]; then
    program=$2 sprite_file=$3
    set -- ""
fi
asm=$1 nosleep=${2:-} keep=${3:-${TMPDIR:-/tmp}}
machines | grep -qx -- "$machine" || { echo "machine_test.sh: no machine $machine"; exit 2; }
missing=$("${machine}_missing")
read -r screen_width screen_height _ < <("${machine}_screen")
[ -z "$missing" ] || { echo "skipped: $missing"; exit 77; }
for tool in Xvfb pngtopnm; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
# shellcheck disable=SC2034  # start_private_x sets it, the cleanup reads it
xvfb=''
stop_on_signals 'stop_processes -KILL "$xvfb"; rm -rf "$work"'
start_private_x "$work" || exit 1
passed=0
failed=0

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

verdict() {  # verdict LINE: counts an "ok ..." or "FAIL ..." line, and says it
    case $1 in
    ok\ *) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
    echo "$1"
}

# check NAME [PROGRAM [DIR]]: the sprite in $work/NAME.txt, on the machine,
# run in the folder DIR ($work/NAME by default)
check() {
    local name=$1 dir=${3:-$work/$1} w h how why=
    mkdir "$dir"
    w=$(sed -n 1p "$work/$name.txt") h=$(sed -n 2p "$work/$name.txt")
    w=${w:-0} h=${h:-0}  # a size line that is missing reads as 0
    cp "$work/$name.txt" "$dir/data.txt"
    how=$([ "$w" -gt "$screen_width" ] || [ "$h" -gt "$screen_height" ] && echo ", clipped to the screen")
    if [ -n "${2:-}" ]; then
        how=", opened from $2"
        why=$("${machine}_run" "$2" "$dir" 60)
    elif ! LD_PRELOAD=$nosleep "$asm" "$dir/data.txt" "$dir/sprite.asm" >/dev/null 2>"$dir/err"; then
        why="asm_module failed: $(cat "$dir/err")"
    elif ! "${machine}_program" "$dir/sprite.asm" "$dir" >"$dir/program.log" 2>&1; then
        why=$(cat "$dir/program.log")
    else
        why=$("${machine}_run" "$dir/sprite.$("${machine}_ext")" "$dir" 60)
    fi
    if [ -z "$why" ] && why=$(screen_compare "$machine" "$work/$name.txt" "$dir/shot.ppm"); then
        verdict "ok $name ($w x $h$how): $why"
        return
    fi
    verdict "FAIL $name ($w x $h): $why"
    if [ -s "$dir/shot.ppm" ]; then
        pnmtopng "$dir/shot.ppm" >"$keep/$machine-$name.png" 2>/dev/null &&
            echo "  the screenshot: $keep/$machine-$name.png"
    fi
}

echo "--- $("${machine}_title")"
if [ -n "$program" ]; then
    cp "$sprite_file" "$work/kept_program.txt"
    check kept_program "$program"
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
fi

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
for name in invader heart disc empty_data_file width_line_only smallest every_byte_value \
    "${widths[@]/#/width_}" just_inside_the_screen corners_of_the_screen just_past_the_screen wider_and_taller narrow_and_tallest \
    widest_and_short thirty_thousand_bytes largest; do
    check "$name"
done
# However deep the folder of a run, nothing may be left beside it: a unix
# socket's path holds 107 bytes at most, and an emulator given a longer one
# may cut it and make the socket elsewhere, where nothing removes it.
mkdir "$work/deep"
deep=$work/deep/$(printf 'd%.0s' $(seq 110))
cp "$work/invader.txt" "$work/deep_folder.txt"
check deep_folder "" "$deep"
beside=$(find "$work/deep" -mindepth 1 -maxdepth 1 ! -path "$deep" -printf '%f (%y) ')
if [ -z "$beside" ]; then
    verdict "ok deep_folder_leaves_nothing_beside_it: a folder of ${#deep} bytes"
else
    verdict "FAIL deep_folder_leaves_nothing_beside_it: beside its folder of ${#deep} bytes: $beside"
fi
# The program made and run with paths relative to the folder they are
# started in, as a user may give them.
mkdir "$work/relative"
cp "$work/invader.txt" "$work/relative/data.txt"
ext=$("${machine}_ext") whole_asm=$(realpath -- "$asm") whole_nosleep=${nosleep:+$(realpath -- "$nosleep")}
if ! why=$(cd "$work" && LD_PRELOAD=$whole_nosleep "$whole_asm" relative/data.txt relative/sprite.asm 2>&1 >/dev/null &&
    "${machine}_program" relative/sprite.asm relative 2>&1 && "${machine}_run" "relative/sprite.$ext" relative 60); then
    verdict "FAIL relative_paths: $why"
elif why=$(screen_compare "$machine" "$work/invader.txt" "$work/relative/shot.ppm"); then
    verdict "ok relative_paths: relative/sprite.$ext from $work: $why"
else
    verdict "FAIL relative_paths: $why"
fi
mkdir "$work/checks"
while IFS= read -r line; do
    verdict "$line"
done < <("${machine}_checks" "$work/checks")
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
