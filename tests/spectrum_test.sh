#!/bin/bash
# The listing on the machine it is for: asm_module's listing of each sprite,
# included by examples/spectrum.z80 and run on an emulated 48K ZX Spectrum
# (Fuse on a private X server), must show every pixel of the sprite in the
# top left corner of the screen, black on white, leave the rest of the
# screen white and the whole border red.  A sprite wider than 256 or taller
# than 192 pixels is compared as far as the screen shows it.  Sprites of no
# rows (an empty data file, a file that ends after its width line) are among
# them.  The snapshot that examples/spectrum-snapshot writes is checked byte
# by byte, and a program that waits for the ROM's interrupts must run.  The screen's place and scale in
# Fuse's window are found in the screenshot, inside the border.  On a
# failure the first differing pixel is named and the screenshot kept.
# Skipped (77) where Fuse, the ROM or a tool is missing.
# With --snapshot, a snapshot that scripts/demo kept is opened instead, as
# a user would, and its screen must show SPRITE (a data file) the same way.
# Usage: spectrum_test.sh ASM_MODULE [NOSLEEP_LIBRARY [KEEP_DIR]]
#        spectrum_test.sh --snapshot SNAPSHOT SPRITE
here=$(dirname "$0")
. "$here/../scripts/private-x.sh"
. "$here/../scripts/spectrum.sh"
. "$here/../scripts/stop.sh"
set -u
snapshot=
if [ "$1" = --snapshot ]; then
    snapshot=$2 sprite_file=$3
    set -- ""
fi
asm=$1 nosleep=${2:-} keep=${3:-${TMPDIR:-/tmp}}
for tool in fuse-sdl pasmo Xvfb xdotool xwd xwdtopnm pamdepth pamcut pnmtopng; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
spectrum_rom >/dev/null || { echo "skipped: no SE Basic ROM (opense-basic) in /usr/share/spectrum-roms"; exit 77; }
work=$(mktemp -d)
xvfb='' fuse=''
trap 'trap "" INT TERM; stop_processes -KILL "$fuse"; stop_processes "$xvfb"; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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

# compare SPRITE PPM: whether the Spectrum's screen in the screenshot PPM
# shows SPRITE; says where the screen is, or the first pixel that differs.
compare() {
    spectrum_pixels "$2" | awk -v sprite="$1" '
        NR == 1 { W = $1; H = $2; next }
        { p[NR - 2] = $1 " " $2 " " $3 }
        END {
            getline sw <sprite; getline sh <sprite
            for (j = 0; (getline line <sprite) > 0; j++) row[j] = line
            # The screen: the first and last pixels of the middle row and of
            # the middle column that are not of the border colour.
            border = p[0]; left = top = -1
            y = int(H / 2)
            for (x = 0; x < W; x++) if (p[y * W + x] != border) { if (left < 0) left = x; right = x }
            x = int(W / 2)
            for (y = 0; y < H; y++) if (p[y * W + x] != border) { if (top < 0) top = y; bottom = y }
            scale = (right - left + 1) / 256
            if (left < 0 || top < 0 || scale < 1 || scale != int(scale) || bottom - top + 1 != 192 * scale) {
                printf "no 256 x 192 screen inside the border: columns %d to %d, rows %d to %d of %d x %d\n",
                    left, right, top, bottom, W, H
                exit 1
            }
            for (y = 0; y < 192; y++) for (x = 0; x < 256; x++) {
                inside = x < sw && y < sh
                want = inside && substr(row[y], x + 1, 1) == "1" ? "ink" : "paper"
                for (dy = 0; dy < scale; dy++) for (dx = 0; dx < scale; dx++) {
                    q = p[(top + y * scale + dy) * W + left + x * scale + dx]
                    if (colour(q) != want) {
                        printf "screen pixel (%d, %d), %s: got %s (RGB %s), want %s\n", x, y,
                            inside ? "in the sprite" : "outside the sprite", colour(q), q, want
                        exit 1
                    }
                }
            }
            # The border: every pixel around the screen, red.
            for (y = 0; y < H; y++) for (x = 0; x < W; x++) {
                if (y >= top && y <= bottom && x >= left && x <= right) continue
                if (!red(p[y * W + x])) {
                    printf "border pixel (%d, %d) of the window: RGB %s, want red\n", x, y, p[y * W + x]
                    exit 1
                }
            }
            printf "the screen at (%d, %d) of the window, scale %d\n", left, top, scale
        }
        # Black and white, as near as the window shows them: SDL may draw
        # on a 16-bit surface (with sdl12-compat, on Debian 13), where the
        # Spectrum'"'"'s white (192, 192, 192) becomes (197, 194, 197).  No other
        # colour of the Spectrum has all three channels high or all low.
        function red(q,  c) { split(q, c, " "); return c[1] > 150 && c[2] < 80 && c[3] < 80 }
        function colour(q,  c) {
            split(q, c, " ")
            if (c[1] < 64 && c[2] < 64 && c[3] < 64) return "ink"
            if (c[1] > 150 && c[2] > 150 && c[3] > 150) return "paper"
            return "neither ink nor paper"
        }'
}

check() {  # check NAME [SNAPSHOT]: the sprite in $work/NAME.txt, on the Spectrum
    local name=$1 dir=$work/$1 w h how why=
    mkdir "$dir"
    w=$(sed -n 1p "$work/$name.txt") h=$(sed -n 2p "$work/$name.txt")
    w=${w:-0} h=${h:-0}  # a size line that is missing reads as 0
    cp "$work/$name.txt" "$dir/data.txt"
    how=$([ "$w" -gt 256 ] || [ "$h" -gt 192 ] && echo ", clipped to the screen")
    if [ -n "${2:-}" ]; then
        spectrum_open "$2" "$dir"
        how=", opened from $2"
    elif ! LD_PRELOAD=$nosleep "$asm" "$dir/data.txt" "$dir/sprite.asm" >/dev/null 2>"$dir/err"; then
        why="asm_module failed: $(cat "$dir/err")"
    elif ! spectrum_draw "$dir/sprite.asm" "$dir" >"$dir/draw.log" 2>&1; then
        why=$(cat "$dir/draw.log")
    fi
    if [ -z "$why" ] && ! why=$(spectrum_wait "$dir/shot.ppm" 60); then
        why="$why; Fuse said: $(tail -n 5 "$dir/fuse.log")"
    elif [ -z "$why" ] && why=$(compare "$work/$name.txt" "$dir/shot.ppm"); then
        passed=$((passed + 1))
        echo "ok $name ($w x $h$how): $why"
        why=
    fi
    stop_processes -KILL "$fuse"
    fuse=
    if [ -n "$why" ]; then
        failed=$((failed + 1))
        echo "FAIL $name ($w x $h): $why"
        if [ -s "$dir/shot.ppm" ]; then
            pnmtopng "$dir/shot.ppm" >"$keep/spectrum-$name.png" 2>/dev/null &&
                echo "  the screenshot: $keep/spectrum-$name.png"
        fi
    fi
}

if [ -n "$snapshot" ]; then
    cp "$sprite_file" "$work/kept_snapshot.txt"
    check kept_snapshot "$snapshot"
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
fi

# header SNAPSHOT CODE: whether SNAPSHOT is the 48K snapshot that
# examples/spectrum-snapshot says it writes for CODE: its 27-byte header
# (I = $3f, IY = $5c3a, SP = $fffe, interrupt mode 1, a white border, every
# other register 0), then the 48 KB of RAM from $4000, with CODE at $5b00
# and the program counter, $5b00, on the stack at $fffe.  Says the first
# byte that differs.
header() {
    local want
    want=$({
        printf '\077'; head -c 14 /dev/zero; printf '\072\134'; head -c 6 /dev/zero
        printf '\376\377\001\007'
        head -c $((0x5b00 - 0x4000)) /dev/zero; cat "$2"
        head -c $((0xfffe - 0x5b00 - $(wc -c <"$2"))) /dev/zero; printf '\000\133'
    } | od -An -v -tx1 -w1)
    diff <(printf '%s\n' "$want") <(od -An -v -tx1 -w1 "$1") | awk '
        /^[0-9]+/ { split($0, a, /[acd,]/); n = a[1] - 1
                    field = n == 0 ? "I" : n < 15 ? "the alternate and main registers" : n < 17 ? "IY" : \
                        n < 19 ? "IX" : n == 19 ? "IFF2" : n == 20 ? "R" : n < 23 ? "AF" : n < 25 ? "SP" : \
                        n == 25 ? "the interrupt mode" : n == 26 ? "the border" : n < 27 + 49150 ? "the RAM" : \
                        "the stacked program counter"
                    printf "byte %d (%s) differs: %s", n, field, $0 }
        /^[<>]/ { printf " %s", $0 } END { if (NR) { print ""; exit 1 } }'
}

# program NAME SOURCE: the Z80 program SOURCE, assembled for $5b00 and
# started from its snapshot, must turn the border red within 60 s.
program() {
    local name=$1 dir=$work/$1 why=
    mkdir "$dir"
    printf '%s\n' "$2" >"$dir/program.z80"
    if ! pasmo --bin "$dir/program.z80" "$dir/program.bin" >"$dir/draw.log" 2>&1 ||
        ! spectrum_snapshot "$dir/program.bin" "$dir/program.sna" >>"$dir/draw.log" 2>&1; then
        why=$(cat "$dir/draw.log")
    else
        spectrum_open "$dir/program.sna" "$dir"
        why=$(spectrum_wait "$dir/shot.ppm" 60) && why=
    fi
    stop_processes -KILL "$fuse"
    fuse=
    if [ -z "$why" ]; then
        passed=$((passed + 1))
        echo "ok $name: the border turned red"
    else
        failed=$((failed + 1))
        echo "FAIL $name: $why"
    fi
}

printf '\001\002\003' >"$work/code.bin"
spectrum_snapshot "$work/code.bin" "$work/code.sna"
if why=$(header "$work/code.sna" "$work/code.bin"); then
    passed=$((passed + 1))
    echo "ok snapshot_header: the 27 bytes and the RAM that examples/spectrum-snapshot says"
else
    failed=$((failed + 1))
    echo "FAIL snapshot_header: $why"
fi
# A user's program that relies on the ROM's interrupts (mode 1, the ROM's
# routine at $0038 counting FRAMES at $5c78) must start and run.
program rom_interrupts "        org \$5b00
        ei
wait:   halt
        ld a, (\$5c78)         ; FRAMES, counted by the ROM's interrupt routine
        cp 10
        jr c, wait
        di
        ld a, 2                 ; a red border: ten frames have gone by
        out (\$fe), a
stop:   jr stop"

for example in invader heart disc; do
    cp "$here/../examples/$example.txt" "$work/$example.txt"
done
: >"$work/empty_data_file.txt"
printf '16\n' >"$work/width_line_only.txt"
sprite 256 8 bytes >"$work/every_byte_value.txt"
for w in 3 8 9 255 256; do sprite "$w" 7 random >"$work/width_$w.txt"; done
sprite 3 3 random >"$work/smallest.txt"
sprite 256 192 corners >"$work/corners_of_the_screen.txt"
sprite 300 200 random >"$work/wider_and_taller.txt"
sprite 640 480 random >"$work/largest.txt"
for name in invader heart disc empty_data_file width_line_only every_byte_value width_3 width_8 \
    width_9 width_255 width_256 smallest corners_of_the_screen wider_and_taller largest; do
    check "$name"
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
