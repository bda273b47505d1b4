# shellcheck shell=bash
# The Sega Game Gear: examples/gamegear.z80, a cartridge ROM for $0000
# (examples/gamegear-cartridge), run by MAME's gamegear, which needs no
# BIOS, with no window: MAME saves the LCD's 160 x 144 pixels as they stand
# when its run ends.  Sourced by scripts/machine.sh.

gamegear_title() { echo "Game Gear"; }
gamegear_ext() { echo gg; }

gamegear_emulator() { echo mame; }

# gamegear_mame: MAME's path; Debian installs it in /usr/games, which is
# not in root's PATH.
gamegear_mame() {
    command -v mame || { [ -x /usr/games/mame ] && echo /usr/games/mame; }
}

gamegear_missing() {
    local tool
    gamegear_mame >/dev/null || { echo "$(gamegear_emulator) is not installed"; return; }
    for tool in pasmo pngtopnm ppmtoppm pamcut pnmtopng; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed"; return; }
    done
}

# gamegear_tool_packages: pasmo; netpbm, which reads MAME's snapshot; Xvfb:
# MAME draws on no display here, but its test and the demo start every
# machine's run beside a private X server, and skip without one.
gamegear_tool_packages() { echo pasmo netpbm xvfb; }

# gamegear_cartridge CODE ROM: the cartridge ROM that runs CODE, pasmo's
# output for org $0000, by examples/gamegear-cartridge, which the package
# installs beside gamegear.z80.
gamegear_cartridge() {
    # shellcheck disable=SC2154  # scripts/machine.sh's, which sources this file
    sh "$machine_examples/gamegear-cartridge" "$1" "$2"
}

gamegear_program() {
    assemble gamegear "$1" "$2" && gamegear_cartridge "$2/sprite.bin" "$2/sprite.gg"
}

# gamegear_run ROM DIR SECONDS: MAME's gamegear opens ROM as a user would
# (-cart, no BIOS), in DIR, with DIR as its home and its folder for what it
# writes (cfg/, and nvram/ for a cartridge with a battery), reading no
# configuration file (-noreadconfig), with no window, no sound and no
# display (SDL's dummy video: MAME 0.289, given an X display, takes 5 s to
# start rather than half a second), at full speed, for 2 seconds of the
# machine's time (the program draws the largest sprite in about a quarter
# of a second, by its instructions' cycles); then it saves the LCD's
# pixels, its log DIR/mame.log.  The run ends by the machine's clock, not
# the wall's, so that it draws the same picture however busy the computer
# is; SECONDS bounds it on the wall's, a hang detector (and 5 s more
# after TERM, before KILL).
gamegear_run() {
    local dir mame
    dir=$(realpath -- "$2")
    mame=$(gamegear_mame) || { echo "mame is not installed"; return 1; }
    rm -f "$2/shot.png" "$2/shot.ppm"
    HOME=$dir SDL_VIDEODRIVER=dummy timeout -k 5 "$3" env -C "$dir" -u DISPLAY -u WAYLAND_DISPLAY \
        "$mame" gamegear -noreadconfig -cart "$(realpath -- "$1")" \
        -rompath "$dir/roms" -cfg_directory "$dir/cfg" -nvram_directory "$dir/nvram" \
        -video none -sound none -nothrottle -skip_gameinfo \
        -snapshot_directory "$dir" -snapname shot -seconds_to_run 2 </dev/null >"$2/mame.log" 2>&1
    if [ ! -s "$2/shot.png" ]; then
        echo "MAME saved no screen within $3 s; it said: $(grep -v -e ALSA -e XDG_RUNTIME_DIR "$2/mame.log" | tail -n 3)"
        return 1
    fi
    # pngtopnm gives a picture of black and white alone as a PGM.
    pngtopnm "$2/shot.png" | ppmtoppm >"$2/shot.ppm"
}

# gamegear_runs SECONDS DIR...: gamegear_run for each DIR's cartridge,
# DIR/sprite.gg, each run's words in DIR/run.txt (none where it saved the
# screen as DIR/shot.ppm), all in one start of MAME, whose start-up takes
# several times as long as a cartridge's run.  Each cartridge runs in a
# machine of its own, as gamegear_run's does: the first is given with
# -cart; at 2 seconds of each machine's time (-autoboot_delay counts on the
# machine's clock, as -seconds_to_run does) the script batch.lua saves the
# LCD's pixels, moves them to the cartridge's DIR/shot.png, says so on
# standard output and loads the next cartridge, for which MAME builds the
# machine anew, its RAM and video chip as at power-on, and runs the script
# again.  The first DIR is MAME's home and its folder for what it writes,
# its log there mame.log.  SECONDS bounds each cartridge's run on the
# wall's clock, from the screen of the one before.  MAME runs as a program
# of the script's own (owned, scripts/stop.sh), KILLed once the last has
# drawn or one is late: it ignores TERM with no display, and a script that
# ends it crashes on its way out.
gamegear_runs() {
    local seconds=$1 first mame dir fd both said pid n=0 why
    shift
    first=$(realpath -- "$1")
    for dir; do rm -f "$dir/shot.png" "$dir/shot.ppm"; : >"$dir/run.txt"; done
    mame=$(gamegear_mame) || { for dir; do echo "mame is not installed" >"$dir/run.txt"; done; return 1; }
    {
        echo "local dirs = {"
        for dir; do printf '    [==[%s]==],\n' "$(realpath -- "$dir")"; done
        echo "}"
        cat <<'LUA'
local cart
for _, image in pairs(manager.machine.images) do
    if image.instance_name == "cartridge" then cart = image end
end
manager.machine.video:snapshot()
for i, dir in ipairs(dirs) do
    if cart.filename == dir .. "/sprite.gg" then
        os.rename(dirs[1] .. "/shot.png", dir .. "/shot.png")
        print("drawn " .. i)
        if dirs[i + 1] then cart:load(dirs[i + 1] .. "/sprite.gg") end
        return
    end
end
print("batch.lua: a cartridge of none of the folders: " .. tostring(cart.filename))
LUA
    } >"$first/batch.lua"
    # The FIFO opened both ways first, so that MAME's end of it opens at
    # once, then for reading alone, so that MAME's end reads as its end.
    rm -f "$first/progress"
    mkfifo "$first/progress"
    exec {both}<>"$first/progress"
    owned env -C "$first" -u DISPLAY -u WAYLAND_DISPLAY HOME="$first" SDL_VIDEODRIVER=dummy \
        "$mame" gamegear -noreadconfig -cart "$first/sprite.gg" \
        -rompath "$first/roms" -cfg_directory "$first/cfg" -nvram_directory "$first/nvram" \
        -video none -sound none -nothrottle -skip_gameinfo -snapshot_directory "$first" -snapname shot \
        -autoboot_delay 2 -autoboot_script "$first/batch.lua" </dev/null >"$first/progress" 2>"$first/mame.log"
    # shellcheck disable=SC2154  # owned's, scripts/stop.sh
    pid=$owned_pid
    exec {fd}<"$first/progress" {both}<&-
    for dir; do
        n=$((n + 1))
        said=''
        while [ "$said" != "drawn $n" ] && read -r -t "$seconds" -u "$fd" said; do
            case $said in drawn\ *) ;; *) echo "$said" >>"$first/mame.log" ;; esac
        done
        [ "$said" = "drawn $n" ] && [ -s "$dir/shot.png" ] || break
        # pngtopnm gives a picture of black and white alone as a PGM.
        pngtopnm "$dir/shot.png" | ppmtoppm >"$dir/shot.ppm"
        shift
    done
    stop_processes -KILL "$pid"
    wait_owned "$pid" || true
    exec {fd}<&-
    rm -f "$first/progress"
    [ $# != 0 ] || return 0
    why="MAME saved no screen within $seconds s; it said: $(grep -v -e ALSA -e XDG_RUNTIME_DIR "$first/mame.log" | tail -n 3)"
    for dir; do echo "$why" >"$dir/run.txt"; done
    return 1
}

# gamegear_workers: one: MAME's start takes as long as four cartridges'
# runs, a tenth of a second each, so its test runs all its cases at one.
gamegear_workers() { echo 1; }

# gamegear_checks WORK: the cartridge's layout at each of its limits, one
# byte under and one over; the packer's refusals, each ending 1 or 2 with
# one line and leaving no ROM; a write that fails, which leaves neither the
# ROM nor its partial file.
gamegear_checks() {
    local largest=49152  # $0000 to $bfff
    packer_layout cartridge_layout gamegear-cartridge gg "$1" \
        "32 KB up to 32768 bytes, else 64 KB, the program from \$0000" \
        3:32768:0 32768:32768:0 32769:65536:0 "$largest:65536:0"
    head -c $((largest + 1)) /dev/zero >"$1/huge.bin"
    packer_refusals cartridge_refusals gamegear-cartridge "$1" huge.bin 3.bin out.gg
    write_cut_short cartridge_write_fails gamegear-cartridge "$1" 3.bin cut.gg
}

# gamegear_palette: the program's black (colour 1, $000) ink on white
# (colour 0, $fff) paper, each 4-bit channel n drawn as n * 17, and its red
# backdrop (colour 16, $00f), which the LCD does not show.
gamegear_palette() { echo "0 0 0,255 255 255,255 0 0"; }

gamegear_is_program() {
    local size
    size=$(wc -c <"$1") || return 1
    [ "$size" = 32768 ] || [ "$size" = 65536 ] || { echo "$size bytes, not a cartridge's 32768 or 65536"; return 1; }
}

gamegear_packages() { echo mame; }
gamegear_kept() { echo "a cartridge ROM for MAME's gamegear and other Game Gear emulators"; }
gamegear_screen() { echo "160 144 none"; }
