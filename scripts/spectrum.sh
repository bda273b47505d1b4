# shellcheck shell=bash
# Sourced by scripts/demo and tests/spectrum_test.sh: a listing of
# asm_module's drawn by examples/spectrum.z80 on an emulated 48K ZX Spectrum
# (Fuse, with the free SE Basic ROM of opense-basic).

# The project's folder, whatever folder the caller stands in later.
spectrum_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# spectrum_rom: the path of the 48K ROM that opense-basic installs.
spectrum_rom() {
    local rom
    for rom in /usr/share/spectrum-roms/opense.rom /usr/share/spectrum-roms/*opense*.rom; do
        [ -f "$rom" ] && { echo "$rom"; return 0; }
    done
    return 1
}

# spectrum_snapshot BINARY SNAPSHOT: a 48K .sna snapshot that runs BINARY,
# pasmo's output for org $5b00, by examples/spectrum-snapshot, which the
# package installs beside spectrum.z80.
spectrum_snapshot() {
    sh "$spectrum_top/examples/spectrum-snapshot" "$1" "$2"
}

# spectrum_draw LISTING DIR: assembles examples/spectrum.z80 with LISTING,
# whose header line gives the sprite's size, in DIR (sprite.bin,
# sprite.sna), then opens the snapshot as spectrum_open does.  Returns 1,
# with pasmo's words, if the listing does not assemble.
spectrum_draw() {
    local size
    size=$(sed -n 's/^; sprite resolution: \([0-9]*\) x \([0-9]*\)$/\1 \2/p' "$1")
    [ -n "$size" ] || { echo "spectrum_draw: $1 has no size line"; return 1; }
    cp "$spectrum_top/examples/spectrum.z80" "$2/spectrum.z80"
    [ "$1" -ef "$2/sprite.asm" ] || cp "$1" "$2/sprite.asm"
    (cd "$2" && pasmo --bin --equ WIDTH="${size% *}" --equ HEIGHT="${size#* }" spectrum.z80 sprite.bin) ||
        return 1
    spectrum_snapshot "$2/sprite.bin" "$2/sprite.sna" || return 1
    spectrum_open "$2/sprite.sna" "$2"
}

# spectrum_open SNAPSHOT DIR: starts Fuse on SNAPSHOT as a user would, a 48K
# Spectrum with the free ROM, on the X display in DISPLAY, with DIR as its
# home and its log DIR/fuse.log; sets fuse to its process id.  Without the
# status icons, which Fuse draws over the bottom right of the border.
spectrum_open() {
    HOME=$2 SDL_AUDIODRIVER=dummy fuse-sdl --machine 48 --rom-48 "$(spectrum_rom)" --no-sound --no-statusbar \
        "$1" >"$2/fuse.log" 2>&1 &
    fuse=$!
}

# spectrum_pixels PPM: one line "WIDTH HEIGHT" for a binary PPM from
# xwdtopnm, then one line "R G B" for each of its pixels, row by row.
spectrum_pixels() {
    local header
    header=$(head -n3 "$1" | wc -c)
    head -n2 "$1" | tail -n1
    tail -c +$((header + 1)) "$1" | od -An -v -tu1 -w3
}

# spectrum_screenshot PPM: saves Fuse's window on the X display as PPM, cut
# from the whole screen (xwdtopnm reads the colours of SDL's own DirectColor
# visual wrongly); fails while there is no window.
spectrum_screenshot() {
    # shellcheck disable=SC2034  # getwindowgeometry sets SCREEN and WINDOW too
    local window X Y WIDTH HEIGHT SCREEN WINDOW
    window=$(xdotool search --onlyvisible --pid "$fuse" 2>/dev/null | head -n1)
    [ -n "$window" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "${WIDTH:-}" ] || return 1
    xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pamdepth 255 2>/dev/null |
        pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" 2>/dev/null >"$1" && [ -s "$1" ]
}

# spectrum_wait PPM SECONDS: waits, at most SECONDS, until Fuse's window
# shows the red border that examples/spectrum.z80 sets once the sprite is
# drawn, in its top left and bottom right pixels (the first and the last
# that a frame draws), and leaves that screenshot in PPM.
spectrum_wait() {
    local until=$((SECONDS + $2))
    while [ "$SECONDS" -lt "$until" ]; do
        kill -0 "$fuse" 2>/dev/null || { echo "Fuse ended"; return 1; }
        if spectrum_screenshot "$1" &&
            spectrum_pixels "$1" | awk 'NR == 2 { first = $0 } END { exit !(red(first) && red($0)) }
                function red(p,  c) { split(p, c, " "); return c[1] > 150 && c[2] < 80 && c[3] < 80 }'; then
            return 0
        fi
        sleep 0.1
    done
    echo "the sprite was not drawn within $2 s"
    return 1
}

# spectrum_corner PPM LISTING: a PNG, on standard output, of the top left
# corner of the Spectrum's screen in the screenshot PPM, where LISTING's
# sprite is drawn: the sprite as far as the screen shows it, with 8 pixels
# of the border above and to its left and of the paper below and to its
# right.  Enlarged by a whole number with no smoothing (each Spectrum pixel
# a square of at least 4 by 4) to about 320 pixels across: the emulator's
# whole window, 1:1, shows a small sprite as a few dots in a corner.
spectrum_corner() {
    local size geometry
    size=$(sed -n 's/^; sprite resolution: \([0-9]*\) x \([0-9]*\)$/\1 \2/p' "$2")
    [ -n "$size" ] || { echo "spectrum_corner: $2 has no size line" >&2; return 1; }
    geometry=$(spectrum_pixels "$1" | awk -v size="$size" '
        NR == 1 { W = $1; H = $2; next }
        { p[NR - 2] = $0 }
        END {
            split(size, s, " ")
            sw = s[1] > 256 ? 256 : s[1]; sh = s[2] > 192 ? 192 : s[2]
            # The screen: the first and last pixels of the middle row and
            # column that are not of the border colour, as the test finds it.
            border = p[0]; left = top = -1
            y = int(H / 2)
            for (x = 0; x < W; x++) if (p[y * W + x] != border) { if (left < 0) left = x; right = x }
            x = int(W / 2)
            for (y = 0; y < H; y++) if (p[y * W + x] != border) { if (top < 0) top = y }
            scale = (right - left + 1) / 256
            if (left < 0 || top < 0 || scale < 1 || scale != int(scale)) exit 1
            x0 = left - 8 * scale; y0 = top - 8 * scale
            w = (sw + 16) * scale; h = (sh + 16) * scale
            if (x0 < 0) x0 = 0; if (y0 < 0) y0 = 0
            if (x0 + w > W) w = W - x0; if (y0 + h > H) h = H - y0
            k = int(320 / w); least = int((4 + scale - 1) / scale)
            if (k < least) k = least
            print x0, y0, w, h, k
        }') || { echo "spectrum_corner: no Spectrum screen in $1" >&2; return 1; }
    set -- "$1" $geometry
    pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$1" | pamenlarge "$6" | pnmtopng
}
