# shellcheck shell=bash
# Sourced by scripts/demo and tests/machine_test.sh: a listing of
# asm_module's drawn on the Z80 machines that the project emulates, each
# one file of scripts/machines/ (its row of the table), which defines for
# the machine NAME:
#   NAME_title                 its name, for people
#   NAME_ext                   the extension of its program file
#   NAME_emulator              its emulator's command
#   NAME_missing               a line saying what it lacks here, or nothing;
#                              "EMULATOR is not installed" where its emulator
#                              is missing
#   NAME_program LISTING DIR   assembles the examples' NAME.z80 with LISTING
#                              in DIR and packs it, as DIR/sprite.EXT; returns
#                              1, with the tools' words, if that fails
#   NAME_run PROGRAM DIR SECONDS
#                              opens PROGRAM in the emulator as a user
#                              would, waits at most SECONDS until the sprite
#                              is drawn (the border turns red), saves the
#                              screen with its border as DIR/shot.ppm and
#                              stops the emulator
#   NAME_runs SECONDS DIR...   optional: NAME_run for each DIR's program,
#                              DIR/sprite.EXT, in DIR, each run's words in
#                              DIR/run.txt (none where it saved DIR/shot.ppm),
#                              with one start of the emulator for them all;
#                              returns 1 if a run failed (machine_runs)
#   NAME_workers               optional: the most workers that its test
#                              runs side by side, each starting its
#                              emulator once (4 by default)
#   NAME_checks WORK           its own checks of its packer and program, a
#                              line "ok ..." or "FAIL ..." each
#   NAME_is_program FILE       whether FILE is a program file as its packer
#                              writes them; says what it is if not
#   NAME_palette               its ink, paper and border, as its emulator
#                              draws them: "R G B,R G B,R G B"
#   NAME_screen                its screen, "WIDTH HEIGHT BORDER": its size
#                              in pixels, and "border" where the emulator's
#                              picture shows a border around it, "none" where
#                              the picture is the screen alone
#   NAME_packages              the Debian packages of its emulator and ROM,
#                              which the package suggests
#   NAME_tool_packages         the Debian packages of the other tools that
#                              its run takes here: its assembler, its
#                              picture tools, the private X server that it
#                              is run beside (tests/machine_test.sh, the
#                              demo) and what it reads the window with;
#                              with NAME_packages, what its autopkgtest
#                              depends on (debian/tests/control)
#   NAME_kept                  what its program file is, for people
# Every machine draws the sprite at its screen's top left, in its ink on its
# paper.

# The project's folder, whatever folder the caller stands in later, and the
# folder of the examples that the machines run: the project's examples/, or
# MACHINE_EXAMPLES, such as those that the package installs.
machine_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
machine_examples=${MACHINE_EXAMPLES:-$machine_top/examples}
for machine_file in "$machine_top"/scripts/machines/*.sh; do
    # shellcheck disable=SC1090  # one file a machine
    . "$machine_file"
done
unset machine_file

# machines: the machines, a name a line.
machines() {
    local file
    for file in "$machine_top"/scripts/machines/*.sh; do
        file=${file##*/}
        echo "${file%.sh}"
    done
}

# machine_run_packages: the Debian packages that the machines' runs take,
# every machine's NAME_packages and NAME_tool_packages, a line each, each
# once.
machine_run_packages() {
    local m
    for m in $(machines); do "${m}_packages"; "${m}_tool_packages"; done | tr ' ' '\n' | awk 'NF && !seen[$0]++'
}

# machine_runs MACHINE SECONDS DIR...: each DIR's program, DIR/sprite.EXT,
# run as MACHINE_run runs it, in DIR, at most SECONDS each, each run's words
# in DIR/run.txt (none where it saved the screen as DIR/shot.ppm): by
# MACHINE_runs, one start of the emulator for them all, where the machine
# has one, else one start a program.  Returns 1 if a run failed.
machine_runs() {
    local machine=$1 seconds=$2 dir status=0
    shift 2
    if declare -F "${machine}_runs" >/dev/null; then
        "${machine}_runs" "$seconds" "$@"
        return
    fi
    for dir; do
        "${machine}_run" "$dir/sprite.$("${machine}_ext")" "$dir" "$seconds" >"$dir/run.txt" || status=1
    done
    return "$status"
}

# listing_size LISTING: "WIDTH HEIGHT" from the listing's header line.
listing_size() {
    sed -n 's/^; sprite resolution: \([0-9]*\) x \([0-9]*\)$/\1 \2/p' "$1"
}

# assemble NAME LISTING DIR: examples/NAME.z80 assembled with LISTING (as
# DIR/sprite.asm) by pasmo, for the sprite's size, into DIR/sprite.bin.
assemble() {
    local size
    size=$(listing_size "$2")
    [ -n "$size" ] || { echo "$2 has no size line"; return 1; }
    cp "$machine_examples/$1.z80" "$3/$1.z80"
    [ "$2" -ef "$3/sprite.asm" ] || cp "$2" "$3/sprite.asm"
    (cd "$3" && pasmo --bin --equ WIDTH="${size% *}" --equ HEIGHT="${size#* }" "$1.z80" sprite.bin)
}

# write_cut_short CHECK PACKER WORK CODE OUT: the line "ok CHECK ..." or
# "FAIL CHECK ..." of the examples' PACKER run in the folder WORK on CODE,
# with files of at most 8 KB, so that its write of OUT is cut short, and
# then stopped by TERM and by INT while it writes (OUT.part made a FIFO
# first, which it waits to open): it must end with 143 and 130 where
# stopped, fail where cut short, and leave neither OUT nor OUT.part.
write_cut_short() {
    local status=0 signal want pid why=''
    (cd "$3" && ulimit -f 8 && sh "$machine_examples/$2" "$4" "$5") >"$3/out" 2>&1 || status=$?
    if [ "$status" = 0 ] || [ -e "$3/$5" ] || [ -e "$3/$5.part" ]; then
        why+="; cut short: exit status $status, left: $(cd "$3" && ls -d "$5"* 2>/dev/null | tr '\n' ' ')"
    fi
    for signal in TERM:143 INT:130; do
        want=${signal#*:} signal=${signal%:*}
        mkfifo "$3/$5.part"
        (cd "$3" && exec env --default-signal=INT sh "$machine_examples/$2" "$4" "$5") >"$3/out" 2>&1 &
        pid=$!
        # Within 5 s, a hang detector: the wait ends once the packer waits.
        for _ in $(seq 100); do
            [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" != wait_for_partner ] || break
            sleep 0.05
        done
        [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = wait_for_partner ] ||
            why+="; $signal: it did not come to open $5.part within 5 s"
        kill -s "$signal" "$pid"
        status=0
        wait "$pid" || status=$?
        if [ "$status" != "$want" ] || [ -e "$3/$5" ] || [ -e "$3/$5.part" ]; then
            why+="; $signal: exit status $status, want $want, left: $(cd "$3" && ls -d "$5"* 2>/dev/null | tr '\n' ' ')"
        fi
        rm -f "$3/$5" "$3/$5.part"
    done
    if [ -n "$why" ]; then
        echo "FAIL $1:${why#;}"
    else
        echo "ok $1: a write cut short fails, TERM and INT end it with 143 and 130, and neither $5 nor $5.part is left"
    fi
}

# packer_layout CHECK PACKER EXT WORK SAID CASE...: the line "ok CHECK:
# SAID" or "FAIL CHECK ..." of the examples' PACKER run in the folder WORK
# on programs of random bytes, WORK/SIZE.bin, one a CASE "SIZE:ROM:PAD": the
# ROM it writes, WORK/SIZE.EXT, must be ROM bytes: PAD bytes of $ff, the
# program, then $ff.
packer_layout() {
    local check=$1 packer=$2 ext=$3 work=$4 said=$5 why='' case size rom pad
    shift 5
    for case in "$@"; do
        IFS=: read -r size rom pad <<<"$case"
        head -c "$size" /dev/urandom >"$work/$size.bin"
        if ! sh "$machine_examples/$packer" "$work/$size.bin" "$work/$size.$ext" 2>"$work/err"; then
            why+="; $size bytes: $(cat "$work/err")"
        elif [ "$(wc -c <"$work/$size.$ext")" != "$rom" ]; then
            why+="; $size bytes give $(wc -c <"$work/$size.$ext") bytes of ROM, want $rom"
        elif ! cmp -s <(head -c "$pad" /dev/zero | tr '\0' '\377'; cat "$work/$size.bin"
            head -c $((rom - pad - size)) /dev/zero | tr '\0' '\377') "$work/$size.$ext"; then
            why+="; the ROM of $size bytes is not $pad bytes of \$ff, the program, then \$ff"
        fi
    done
    if [ -n "$why" ]; then echo "FAIL $check: ${why#; }"; else echo "ok $check: $said"; fi
}

# packer_refusals CHECK PACKER WORK HUGE SMALL OUT: the line "ok CHECK ..."
# or "FAIL CHECK ..." of the examples' PACKER run in the folder WORK on the
# program HUGE, one byte too large, on a file that is missing, and with the
# wrong number of arguments (SMALL being a program it packs): each must
# end 1 (the first two) or 2, say one line, and leave no OUT.
packer_refusals() {
    local why='' call status
    for call in "$4 $6:1" "no-such.bin $6:1" "$4:2" ":2" "$5 $6 extra:2"; do
        status=0
        # shellcheck disable=SC2086  # the words of the call
        (cd "$3" && sh "$machine_examples/$2" ${call%:*}) >"$3/out" 2>"$3/err" || status=$?
        [ "$status" = "${call##*:}" ] || why+="; $2 ${call%:*}: exit status $status, want ${call##*:}"
        [ "$(wc -l <"$3/err")" = 1 ] || why+="; $2 ${call%:*} said $(wc -l <"$3/err") lines: $(cat "$3/err")"
        [ ! -e "$3/$6" ] || { why+="; $2 ${call%:*} left $6"; rm -f "$3/$6"; }
    done
    if [ -n "$why" ]; then echo "FAIL $1: ${why#; }"; else
        echo "ok $1: $(wc -c <"$3/$4") bytes, a missing file, the wrong number of arguments"
    fi
}

# screen_pixels PPM: one line "WIDTH HEIGHT" for a binary PPM of maxval 255
# with a three-line header, then one line "R G B" for each of its pixels,
# row by row.
screen_pixels() {
    local header
    header=$(head -n3 "$1" | wc -c)
    head -n2 "$1" | tail -n1
    tail -c +$((header + 1)) "$1" | od -An -v -tu1 -w3
}

# The awk functions that tell the colours apart, given the machine's
# palette (-v palette="$(NAME_palette)"): a pixel is the ink, the paper or
# the border where each of its channels is within 10 of that colour's (SDL
# may draw on a 16-bit surface, where a palette's white of 192 192 192
# becomes 197 194 197).
screen_colours='
    function colour(q,  c, k, i, near) {
        if (!named) {
            named = split(palette, t, ",")
            role[1] = "ink"; role[2] = "paper"; role[3] = "border"
            for (k = 1; k <= 3; k++) { split(t[k], c, " "); for (i = 1; i <= 3; i++) want_rgb[k, i] = c[i] }
        }
        split(q, c, " ")
        for (k = 1; k <= 3; k++) {
            near = 1
            for (i = 1; i <= 3; i++) if (c[i] - want_rgb[k, i] > 10 || want_rgb[k, i] - c[i] > 10) near = 0
            if (near) return role[k]
        }
        return "neither ink, paper nor border"
    }
    # The screen, SW x SH pixels (-v screen="$(NAME_screen)"), in the
    # picture of W x H: the whole picture, for a machine whose picture shows
    # no border; else the first and last pixels of the middle row and of
    # the middle column that are not of the border colour.
    function find_screen() {
        split(screen, g, " "); SW = g[1]; SH = g[2]
        if (g[3] == "none") {
            left = top = 0; right = W - 1; bottom = H - 1; scale = W / SW
            return scale >= 1 && scale == int(scale) && H == SH * scale
        }
        border = p[0]; left = top = -1
        y = int(H / 2)
        for (x = 0; x < W; x++) if (p[y * W + x] != border) { if (left < 0) left = x; right = x }
        x = int(W / 2)
        for (y = 0; y < H; y++) if (p[y * W + x] != border) { if (top < 0) top = y; bottom = y }
        scale = (right - left + 1) / SW
        return left >= 0 && top >= 0 && scale >= 1 && scale == int(scale) && bottom - top + 1 == SH * scale
    }'

# screen_compare MACHINE SPRITE PPM: whether MACHINE's screen in the
# screenshot PPM shows SPRITE (a data file), clipped to the screen, at its
# top left in its ink, the rest of the screen its paper and all of the
# border, if the picture shows one, its red; says where the screen is, or
# the first pixel that differs.  Each pixel is kept as od wrote it, the
# same text for the same colour, and each colour is told apart once
# (known): a picture holds a few colours in tens of thousands of pixels.
screen_compare() {
    screen_pixels "$3" | awk -v sprite="$2" -v palette="$("${1}_palette")" -v screen="$("${1}_screen")" \
        "$screen_colours"'
        function known(q) { if (!(q in roles)) roles[q] = colour(q); return roles[q] }
        function rgb(q,  c) { split(q, c, " "); return c[1] " " c[2] " " c[3] }
        NR == 1 { W = $1; H = $2; next }
        { p[NR - 2] = $0 }
        END {
            sw = 0; sh = 0; getline sw <sprite; getline sh <sprite
            for (j = 0; (getline line <sprite) > 0; j++) row[j] = line
            if (!find_screen()) {
                printf "no %d x %d screen in the picture: columns %d to %d, rows %d to %d of %d x %d\n",
                    SW, SH, left, right, top, bottom, W, H
                exit 1
            }
            for (y = 0; y < SH; y++) for (x = 0; x < SW; x++) {
                inside = x < sw && y < sh
                want = inside && substr(row[y], x + 1, 1) == "1" ? "ink" : "paper"
                for (dy = 0; dy < scale; dy++) for (dx = 0; dx < scale; dx++) {
                    q = p[(top + y * scale + dy) * W + left + x * scale + dx]
                    if ((q in roles ? roles[q] : known(q)) != want) {
                        printf "screen pixel (%d, %d), %s: got %s (RGB %s), want %s (RGB %s)\n", x, y,
                            inside ? "in the sprite" : "outside the sprite", known(q), rgb(q), want,
                            t[want == "ink" ? 1 : 2]
                        exit 1
                    }
                }
            }
            for (y = 0; y < H; y++) for (x = 0; x < W; x++) {
                if (y >= top && y <= bottom && x >= left && x <= right) continue
                q = p[y * W + x]
                if ((q in roles ? roles[q] : known(q)) != "border") {
                    printf "border pixel (%d, %d) of the window: RGB %s, want the border (RGB %s)\n", x, y, rgb(q), t[3]
                    exit 1
                }
            }
            printf "the screen at (%d, %d) of the window, scale %d\n", left, top, scale
        }'
}

# screen_corner MACHINE PPM LISTING: a PNG, on standard output, of the top
# left corner of MACHINE's screen in the screenshot PPM, where LISTING's
# sprite is drawn: the sprite as far as the screen shows it, with 8 pixels
# of the border above and to its left, where the picture shows a border,
# and 8 of the paper below and to its right, as far as the screen goes.
# Each machine pixel becomes a square of the same size whatever the
# screenshot's own scale (an emulator may draw each as 2 by 2): the corner
# is taken back to one picture pixel a machine pixel, then enlarged by a
# whole number with no smoothing, to at least 4 by 4 and about 320 pixels
# across: the emulator's whole window, 1:1, shows a small sprite as a few
# dots in a corner.
screen_corner() {
    local size screen sw sh geometry
    size=$(listing_size "$3") screen=$("${1}_screen")
    read -r sw sh _ <<<"$screen"
    [ -n "$size" ] || { echo "screen_corner: $3 has no size line" >&2; return 1; }
    geometry=$(screen_pixels "$2" | awk -v size="$size" -v screen="$screen" "$screen_colours"'
        NR == 1 { W = $1; H = $2; next }
        { p[NR - 2] = $0 }
        END {
            if (!find_screen()) exit 1
            split(size, s, " ")
            sw = s[1] > SW ? SW : s[1]; sh = s[2] > SH ? SH : s[2]
            x0 = left - 8 * scale; y0 = top - 8 * scale
            if (x0 < 0) x0 = 0; if (y0 < 0) y0 = 0
            w = left - x0 + (sw + 8) * scale; h = top - y0 + (sh + 8) * scale
            if (x0 + w > W) w = W - x0; if (y0 + h > H) h = H - y0
            w -= w % scale; h -= h % scale
            k = int(320 / (sw + 16)); if (k < 4) k = 4
            print x0, y0, w, h, scale, k
        }') || { echo "screen_corner: no $sw x $sh screen in $2" >&2; return 1; }
    # shellcheck disable=SC2086  # six numbers
    set -- "$2" $geometry
    pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$1" | one_to_one "$6" | pamenlarge "$7" | pnmtopng
}

# one_to_one SCALE: the picture on standard input, drawn SCALE by SCALE a
# pixel, with each of those squares, all of one colour, as one pixel of
# that colour (-nomix: no colour is mixed with another).
one_to_one() {
    if [ "$1" = 1 ]; then cat; else pamscale -quiet -reduce "$1" -nomix; fi
}
