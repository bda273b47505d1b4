# shellcheck shell=bash
# The ZX Spectrum 48K: examples/spectrum.z80 at $5b00 in a 48K snapshot
# (examples/spectrum-snapshot), run by Fuse with the free SE Basic ROM of
# opense-basic, on the X display in DISPLAY.  Sourced by scripts/machine.sh.

spectrum_title() { echo "ZX Spectrum"; }
spectrum_ext() { echo sna; }

# spectrum_rom: the path of the 48K ROM that opense-basic installs.
spectrum_rom() {
    local rom
    for rom in /usr/share/spectrum-roms/opense.rom /usr/share/spectrum-roms/*opense*.rom; do
        [ -f "$rom" ] && { echo "$rom"; return 0; }
    done
    return 1
}

spectrum_emulator() { echo fuse-sdl; }

spectrum_missing() {
    local tool
    for tool in "$(spectrum_emulator)" pasmo xdotool xwd xwdtopnm pamdepth pamcut pnmtopng; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed"; return; }
    done
    spectrum_rom >/dev/null || echo "no SE Basic ROM (opense-basic) in /usr/share/spectrum-roms"
}

# spectrum_tool_packages: pasmo; xdotool, which finds Fuse's window, and
# x11-apps' xwd and netpbm, which save it; Xvfb, the X display it draws on.
spectrum_tool_packages() { echo pasmo xdotool x11-apps netpbm xvfb; }

# spectrum_snapshot CODE SNAPSHOT: a 48K .sna snapshot that runs CODE,
# pasmo's output for org $5b00, by examples/spectrum-snapshot, which the
# package installs beside spectrum.z80.
spectrum_snapshot() {
    # shellcheck disable=SC2154  # scripts/machine.sh's, which sources this file
    sh "$machine_examples/spectrum-snapshot" "$1" "$2"
}

spectrum_program() {
    assemble spectrum "$1" "$2" && spectrum_snapshot "$2/sprite.bin" "$2/sprite.sna"
}

# spectrum_screenshot PID PPM: saves the window of Fuse (process PID) on
# the X display as PPM, cut from the whole screen (xwdtopnm reads the
# colours of SDL's own DirectColor visual wrongly); fails while there is no
# window.
spectrum_screenshot() {
    # shellcheck disable=SC2034  # getwindowgeometry sets SCREEN and WINDOW too
    local window X Y WIDTH HEIGHT SCREEN WINDOW
    window=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1)
    [ -n "$window" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "${WIDTH:-}" ] || return 1
    xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null |
        pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" 2>/dev/null | pamdepth 255 2>/dev/null >"$2" &&
        [ -s "$2" ]
}

# spectrum_drawn PPM: whether the first and the last pixel of the window's
# picture PPM (a three-line header, as screen_pixels reads) are the
# border's colour, from those six bytes alone: it is looked at ten times a
# second until they are.
spectrum_drawn() {
    local header
    header=$(head -n3 "$1" | wc -c)
    # shellcheck disable=SC2154  # screen_colours: scripts/machine.sh's, which sources this file
    { od -An -v -tu1 -j "$header" -N 3 "$1"; tail -c 3 "$1" | od -An -v -tu1; } |
        awk -v palette="$(spectrum_palette)" "$screen_colours"'
            { c[NR] = colour($0) } END { exit !(NR == 2 && c[1] == "border" && c[2] == "border") }'
}

# spectrum_run SNAPSHOT DIR SECONDS: Fuse, a 48K Spectrum with the free
# ROM, opens SNAPSHOT with DIR as its home and its log DIR/fuse.log, without
# the status icons that it draws over the border's bottom right.  Done
# when the border is red in the window's top left and bottom right pixels
# (the first and the last that a frame draws).
spectrum_run() {
    local fuse status=1 until=$((SECONDS + $3))
    HOME=$2 SDL_AUDIODRIVER=dummy fuse-sdl --machine 48 --rom-48 "$(spectrum_rom)" --no-sound \
        --no-statusbar "$1" >"$2/fuse.log" 2>&1 &
    fuse=$!
    while [ "$SECONDS" -lt "$until" ]; do
        kill -0 "$fuse" 2>/dev/null || { echo "Fuse ended: $(tail -n 3 "$2/fuse.log")"; break; }
        if spectrum_screenshot "$fuse" "$2/shot.ppm" && spectrum_drawn "$2/shot.ppm"; then
            status=0
            break
        fi
        sleep 0.1
    done
    [ "$status" = 0 ] || [ "$SECONDS" -lt "$until" ] || echo "the sprite was not drawn within $3 s"
    stop_processes -KILL "$fuse"
    return "$status"
}

# spectrum_header SNAPSHOT CODE: whether SNAPSHOT is the 48K snapshot that
# examples/spectrum-snapshot says it writes for CODE: its 27-byte header
# (I = $3f, IY = $5c3a, SP = $fffe, interrupt mode 1, a white border, every
# other register 0), then the 48 KB of RAM from $4000, with CODE at $5b00
# and the program counter, $5b00, on the stack at $fffe.  Says the first
# byte that differs.
spectrum_header() {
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

# spectrum_checks WORK: the snapshot byte by byte, of a small program and
# of the largest, which runs from $5b00 up to the stacked program counter at
# $fffe; one byte more refused, in one line, with no snapshot left; a write
# that fails, which leaves neither the snapshot nor its partial file; and a
# user's program that relies on the ROM's interrupts (mode 1, the ROM's
# routine at $0038 counting FRAMES at $5c78), which must start and run.
spectrum_checks() {
    local why said status size largest=42238  # $5b00 to $fffd, below the stacked counter
    printf '\001\002\003' >"$1/code.bin"
    head -c "$largest" /dev/urandom >"$1/largest.bin"
    why=
    for size in code largest; do
        if ! spectrum_snapshot "$1/$size.bin" "$1/$size.sna" 2>"$1/err"; then
            why+="; $(wc -c <"$1/$size.bin") bytes: $(cat "$1/err")"
        elif ! said=$(spectrum_header "$1/$size.sna" "$1/$size.bin"); then
            why+="; $said, in the snapshot of $(wc -c <"$1/$size.bin") bytes"
        fi
    done
    if [ -n "$why" ]; then echo "FAIL snapshot_header: ${why#; }"; else
        echo "ok snapshot_header: the 27 bytes and the RAM that examples/spectrum-snapshot says, for 3 and $largest bytes"
    fi
    head -c $((largest + 1)) /dev/zero >"$1/huge.bin"
    status=0
    spectrum_snapshot "$1/huge.bin" "$1/huge.sna" >"$1/out" 2>"$1/err" || status=$?
    if [ "$status" != 1 ] || [ "$(wc -l <"$1/err")" != 1 ] || [ -e "$1/huge.sna" ]; then
        echo "FAIL snapshot_refusal: $((largest + 1)) bytes: exit status $status, want 1; said: $(cat "$1/err");$(
            [ ! -e "$1/huge.sna" ] || echo " left huge.sna")"
    else
        echo "ok snapshot_refusal: $((largest + 1)) bytes: $(cat "$1/err")"
    fi
    write_cut_short snapshot_write_fails spectrum-snapshot "$1" code.bin cut.sna
    mkdir "$1/rom_interrupts"
    cat >"$1/rom_interrupts/program.z80" <<'PROGRAM'
        org $5b00
        ei
wait:   halt
        ld a, ($5c78)           ; FRAMES, counted by the ROM's interrupt routine
        cp 10
        jr c, wait
        di
        ld a, 2                 ; a red border: ten frames have gone by
        out ($fe), a
stop:   jr stop
PROGRAM
    if why=$(cd "$1/rom_interrupts" && pasmo --bin program.z80 program.bin 2>&1 &&
        spectrum_snapshot program.bin program.sna 2>&1) &&
        why=$(spectrum_run "$1/rom_interrupts/program.sna" "$1/rom_interrupts" 60); then
        echo "ok rom_interrupts: the border turned red"
    else
        echo "FAIL rom_interrupts: $why"
    fi
}

# spectrum_palette: black ink on white paper, a red border, as Fuse draws
# the Spectrum's colours 0, 7 and 2 (not bright).
spectrum_palette() { echo "0 0 0,192 192 192,192 0 0"; }

spectrum_is_program() {
    local size
    size=$(wc -c <"$1") || return 1
    [ "$size" = 49179 ] || { echo "$size bytes, not a 48K snapshot's 49179"; return 1; }
}

spectrum_packages() { echo fuse-emulator-sdl opense-basic; }
spectrum_kept() { echo "a 48K snapshot for any Spectrum emulator"; }
spectrum_screen() { echo "256 192 border"; }
