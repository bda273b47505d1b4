# shellcheck shell=bash
# The MSX: examples/msx.z80, a cartridge ROM for $4000
# (examples/msx-cartridge), run by openMSX as an MSX1 with the free C-BIOS.
# Sourced by scripts/machine.sh.

msx_title() { echo "MSX"; }
msx_ext() { echo rom; }

msx_emulator() { echo openmsx; }

msx_missing() {
    local tool
    for tool in "$(msx_emulator)" pasmo pngtopnm pamcut pnmtopng; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed"; return; }
    done
    [ -f /usr/share/cbios/cbios_main_msx1.rom ] || echo "no C-BIOS (cbios) in /usr/share/cbios"
}

# msx_tool_packages: pasmo; netpbm, which reads openMSX's screenshot; Xvfb,
# the X display that openMSX opens its window on.
msx_tool_packages() { echo pasmo netpbm xvfb; }

# msx_cartridge CODE ROM: the cartridge ROM that runs CODE, pasmo's output
# for org $4000, by examples/msx-cartridge, which the package installs
# beside msx.z80.
msx_cartridge() {
    # shellcheck disable=SC2154  # scripts/machine.sh's, which sources this file
    sh "$machine_examples/msx-cartridge" "$1" "$2"
}

msx_program() {
    assemble msx "$1" "$2" && msx_cartridge "$2/sprite.bin" "$2/sprite.rom"
}

# msx_run ROM DIR SECONDS: openMSX opens ROM as a user would (an MSX1 with
# C-BIOS, the ROM in the first cartridge slot, its type left to openMSX),
# with DIR as its home, its working folder and, as ".", its temporary folder
# (where it makes its control socket: a socket's path holds 107 bytes at
# most, and openMSX cuts a longer one, binding the socket elsewhere), its
# log DIR/openmsx.log and the script DIR/drawn.tcl: the emulation at full
# speed until the video chip's register 7, the border's colour, is medium
# red (8), then half a second at the normal speed, every frame drawn, then
# openMSX's own screenshot of the whole display, 320 x 240 with the border
# (at full speed openMSX draws no frame, and the screenshot would be an old
# one).  From a millisecond after the program starts (the address in its
# header), when it has set the video chip up, the script looks every
# millisecond at the display and the border; the VRAM when the display is
# first on and when the border turns red must be the VRAM at the end:
# nothing may be drawn where it shows, nor after the program says it drew.
# Its settings, DIR/settings.xml, draw the window without OpenGL, at its
# smallest: an X server without a GPU has OpenGL in software alone (Mesa),
# which takes most of openMSX's time, and the screenshot (-raw) is the
# MSX's own picture, whatever draws the window and at what size.  An
# openMSX without that renderer keeps its own.  The run is msx_batch's of
# one ROM, whose words are also left in DIR/run.txt.
msx_run() {
    msx_batch "$3" "$1" "$2"
    cat "$2/run.txt"
    [ ! -s "$2/run.txt" ]
}

# msx_runs SECONDS DIR...: msx_run for each DIR's cartridge, DIR/sprite.rom,
# in one start of openMSX (msx_batch), each run's words in DIR/run.txt.
msx_runs() {
    local seconds=$1 dir pairs=()
    shift
    for dir; do pairs+=("$dir/sprite.rom" "$dir"); done
    msx_batch "$seconds" "${pairs[@]}"
}

# msx_batch SECONDS ROM DIR [ROM DIR]...: msx_run's run of each ROM in its
# DIR, each run's words in DIR/run.txt (none where it saved DIR/shot.ppm),
# all in one start of openMSX, sparing each ROM after the first openMSX's
# start-up, which costs about half as much as a ROM's run.
# The first ROM is given with -cart, its DIR openMSX's home, working folder
# and temporary folder, with its log, its settings and its script; when a
# ROM's screen is saved, the script says so on the FIFO progress, builds a
# new machine for the next, an MSX1 with C-BIOS as at power-on, the next
# ROM in its first cartridge slot, switches to it and deletes the last one
# (from the main loop, after realtime 0: openMSX 18 may crash deleting a
# machine from one of that machine's own events).  The breakpoint of each
# ROM's start goes with its run (breakpoints outlive a machine).  Each ROM
# is bounded by SECONDS of the machine's time, and by 60 s more on the
# wall's (a hang detector) from the screen of the one before, when openMSX
# is KILLed: it
# runs as a program of the script's own (owned, scripts/stop.sh).
msx_batch() {
    local seconds=$1 first='' rom dir start fd both said pid n=0 why tcl='' roms=() dirs=() status=0
    shift
    while [ $# -ge 2 ]; do
        rom=$1 dir=$2
        shift 2
        rm -f "$dir/shot.png" "$dir/shot.ppm" "$dir/order.txt"
        : >"$dir/run.txt"
        start=$(msx_start "$rom") || { echo "$rom has no cartridge header" >"$dir/run.txt"; status=1; continue; }
        rom=$(realpath -- "$rom") dir=$(realpath -- "$dir")
        [ -n "$first" ] || first=$dir
        roms+=("$rom") dirs+=("$dir")
        tcl+="    {$start {$rom} {$dir}}"$'\n'
    done
    [ -n "$first" ] || return "$status"
    cat >"$first/drawn.tcl" <<TCL
set cases {
$tcl}
set progress [open {$first/progress} w]
set n 0
catch { set maxframeskip 0 }
proc vram {} { debug read_block VRAM 0 0x4000 }
proc begin {} {
    lassign [lindex \$::cases \$::n] start rom ::dir
    set ::shown {}
    set ::drawn {}
    set ::throttle off
    set ::late [after time $seconds { exit 1 }]
    set ::bp [debug set_bp \$start {} { after time 0.001 watch }]
}
proc watch {} {
    if {\$::shown eq {} && ([vdpreg 1] & 0x40)} { set ::shown [vram] }
    if {\$::drawn eq {} && [vdpreg 7] == 8} {
        set ::drawn [vram]
        set ::throttle on
        after time 0.5 finish
    }
    set ::watching [after time 0.001 watch]
}
proc finish {} {
    after cancel \$::watching
    after cancel \$::late
    debug remove_bp \$::bp
    set final [vram]
    set order [open \$::dir/order.txt w]
    if {\$::shown eq {}} {
        puts \$order "the display was off at the end"
    } elseif {\$::shown ne \$final} {
        puts \$order "the display was on while the sprite was drawn"
    }
    if {\$::drawn ne \$final} { puts \$order "the border turned red before the sprite was drawn" }
    close \$order
    screenshot -raw \$::dir/shot.png
    puts \$::progress "drawn [incr ::n]"
    flush \$::progress
    if {\$::n == [llength \$::cases]} { exit }
    after realtime 0 next
}
proc next {} {
    set old [activate_machine]
    set new [create_machine]
    \${new}::load_machine C-BIOS_MSX1
    \${new}::carta [lindex \$::cases \$::n 1]
    activate_machine \$new
    delete_machine \$old
    begin
}
begin
TCL
    cat >"$first/settings.xml" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE settings SYSTEM 'settings.dtd'>
<settings>
  <settings>
    <setting id="renderer">SDL</setting>
    <setting id="scale_factor">1</setting>
  </settings>
</settings>
XML
    # The FIFO opened both ways first, so that openMSX's end of it opens at
    # once, then for reading alone, so that openMSX's end reads as its end.
    rm -f "$first/progress"
    mkfifo "$first/progress"
    exec {both}<>"$first/progress"
    HOME=$first TMPDIR=. SDL_AUDIODRIVER=dummy owned env -C "$first" \
        openmsx -setting "$first/settings.xml" -machine C-BIOS_MSX1 -cart "${roms[0]}" -script "$first/drawn.tcl" \
        </dev/null >"$first/openmsx.log" 2>&1
    # shellcheck disable=SC2154  # owned's, scripts/stop.sh
    pid=$owned_pid
    exec {fd}<"$first/progress" {both}<&-
    for dir in "${dirs[@]}"; do
        n=$((n + 1))
        said=''
        read -r -t $((seconds + 60)) -u "$fd" said || true
        [ "$said" = "drawn $n" ] && [ -s "$dir/shot.png" ] || break
        if [ -s "$dir/order.txt" ]; then
            paste -s -d ';' "$dir/order.txt" | sed 's/;/; /g' >"$dir/run.txt"
            status=1
        else
            pngtopnm "$dir/shot.png" >"$dir/shot.ppm"
        fi
        dirs=("${dirs[@]:1}")
    done
    # The last screen saved, openMSX ends by itself.
    [ "${#dirs[@]}" != 0 ] || read -r -t $((seconds + 60)) -u "$fd" said || true
    stop_processes -KILL "$pid"
    wait_owned "$pid" || true
    exec {fd}<&-
    rm -f "$first/progress"
    why="the sprite was not drawn within $seconds s; openMSX said: $(grep -v -e ALSA -e sequencer "$first/openmsx.log" | tail -n 3)"
    for dir in "${dirs[@]}"; do echo "$why" >"$dir/run.txt"; status=1; done
    return "$status"
}

# msx_start ROM: the address where the program of ROM starts, from its
# header ("AB", then the address, low byte first), at $4000: the ROM's
# first byte, or its 16385th in a 64 KB ROM.
msx_start() {
    local at=0 bytes a b low high
    [ "$(wc -c <"$1")" != 65536 ] || at=16384
    bytes=$(od -An -v -tu1 -j "$at" -N 4 "$1") || return 1
    read -r a b low high <<<"$bytes"
    [ "${a:-}" = 65 ] && [ "${b:-}" = 66 ] && [ -n "${high:-}" ] || return 1
    echo $((low + 256 * high))
}

# msx_checks WORK: the cartridge's layout at each of its limits, one byte
# under and one over; the packer's refusals, each ending 1 or 2 with one
# line and leaving no ROM; a write that fails, which leaves neither the ROM
# nor its partial file; and the run's refusal of a program that draws
# while its display shows, or after its border says it drew.
msx_checks() {
    local why status first order display_first want largest=49152  # $4000 to $ffff
    packer_layout cartridge_layout msx-cartridge rom "$1" \
        "16 KB up to 16384 bytes, 32 KB up to 32768, both from \$4000, else 64 KB with the program at \$4000" \
        4:16384:0 16384:16384:0 16385:32768:0 32768:32768:0 32769:65536:16384 "$largest:65536:16384"
    head -c $((largest + 1)) /dev/zero >"$1/huge.bin"
    packer_refusals cartridge_refusals msx-cartridge "$1" huge.bin 4.bin out.rom
    write_cut_short cartridge_write_fails msx-cartridge "$1" 4.bin cut.rom
    # Two programs that draw in the wrong order, each of which the run must
    # refuse with its own reason: one turns the border red before it draws,
    # the other draws while the display shows.
    mkdir "$1/order"
    cat >"$1/order/order.z80" <<'PROGRAM'
        org $4000
        db "AB"
        dw start
        ds 12, 0
start:  di
        ld hl, regs             ; SCREEN 2, the display off, a white border
        ld bc, $0880
reg:    ld a, (hl)
        out ($99), a
        ld a, c
        out ($99), a
        inc hl
        inc c
        djnz reg
if DISPLAY_FIRST
        call display
        call draw
        call border
else
        call border
        call draw
        call display
endif
stop:   jr stop
border: ld a, $08
        out ($99), a
        ld a, $87
        out ($99), a
        ret
display:
        ld a, $c0
        out ($99), a
        ld a, $81
        out ($99), a
        ret
draw:   xor a                   ; 6144 bytes of set pixels from $0000
        out ($99), a
        ld a, $40
        out ($99), a
        ld de, 6144
fill:   ld a, $ff
        out ($98), a
        dec de
        ld a, d
        or e
        jr nz, fill
        ret
regs:   db $02, $80, $06, $ff, $03, $36, $07, $0f
PROGRAM
    for first in display:1:"the display was on while the sprite was drawn" \
        border:0:"the border turned red before the sprite was drawn"; do
        IFS=: read -r order display_first want <<<"$first"
        mkdir "$1/order/$order"
        if ! why=$(cd "$1/order" && pasmo --bin --equ DISPLAY_FIRST="$display_first" order.z80 "$order/program.bin" 2>&1 &&
            msx_cartridge "$order/program.bin" "$order/program.rom" 2>&1); then
            echo "FAIL ${order}_first: the program: $why"
            continue
        fi
        status=0
        why=$(msx_run "$1/order/$order/program.rom" "$1/order/$order" 60) || status=$?
        if [ "$status" != 0 ] && [ "$why" = "$want" ]; then
            echo "ok ${order}_first: $why"
        else
            echo "FAIL ${order}_first: the run ended with $status and said [$why], want 1 and [$want]"
        fi
    done
}

# msx_palette: the video chip's black (1) ink on white (15) paper, and its
# medium red (8) border, as openMSX draws them: its palette changed between
# version 18 (Debian 12) and 20 (Debian 13), which 21 (Debian 14 and
# unstable) shares.
msx_palette() {
    case $(openmsx -v 2>/dev/null) in
    "openMSX 18."*) echo "0 5 0,249 255 248,221 112 89" ;;
    *) echo "0 10 0,244 255 243,255 85 40" ;;
    esac
}

msx_is_program() {
    msx_start "$1" >/dev/null || { echo "$(wc -c <"$1") bytes, with no cartridge header at \$4000"; return 1; }
}

msx_packages() { echo openmsx cbios; }
msx_kept() { echo "a cartridge ROM for openMSX and other MSX emulators"; }
msx_screen() { echo "256 192 border"; }
