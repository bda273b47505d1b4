#!/bin/bash
# shellcheck disable=SC2046  # drawn's words, file names without spaces, are KEPT files each
# What the demo shows a user, case by case.  Each case runs scripts/demo by a
# relative path from another folder, on a copy of the project, in a session
# of its own with TMPDIR an empty folder of its own, and must
#  - end with its exit status;
#  - leave TMPDIR empty and no process of its session running;
#  - keep exactly its files in build/demo (each case starts with none);
#  - print only paths that exist when it has ended and are what they name
#    (a listing, a machine's program file, a PNG picture);
#  - keep pictures of the right size: MACHINE.png, for each machine of
#    scripts/machines/, is the screen's corner with the sprite, each of the
#    machine's pixels a square of 320 / (width + 16) pixels, 4 at the least,
#    and shows the sprite; preview.png is the preview's window.
#
#   case                    sprite          display  action  status
#   help                    --help          -        -       0
#     (and every script's --help and -h, started the same way)
#   bundled_example         (none)          -        -       0
#   good_without_a_display  heart, 11 x 9   -        -       0
#   largest_preview         200 x 120       -        -       0
#   past_the_preview        201 x 120       -        -       1
#   whole_screen            256 x 192       -        -       1
#   empty_data_file         0 x 0           -        -       0
#   missing_file            no such file    -        -       1
#   converter_refuses       a bad row       -        -       1
#   a_machine_fails         heart, the first machine failing     1
#   good_on_a_display       heart           user's   Escape  0
#   term_while_shown        heart           user's   TERM    143
#   int_while_shown         heart           user's   INT     130
# Then the demo as a terminal's shell runs it with a reader on its pipe
# (reader_on_the_pipe).
# The cases run in three parts, each a ctest test of its own,
# demo_endings_PART, on a copy of its own (where its first case builds the
# project), so that ctest runs them side by side:
#   drawn      help, then the cases that draw and preview the sprite
#              without a display: bundled_example, good_without_a_display,
#              largest_preview, empty_data_file
#   refusals   the cases that end with 1: missing_file, converter_refuses,
#              a_machine_fails, past_the_preview, whole_screen
#   shown      on the user's display (a private X server of the test's):
#              good_on_a_display, term_while_shown, int_while_shown; and
#              reader_on_the_pipe
# Usage: demo_test.sh SOURCE_DIR PART
. "$(dirname "$0")/../scripts/private-x.sh"
. "$(dirname "$0")/../scripts/machine.sh"
. "$(dirname "$0")/../scripts/stop.sh"
. "$(dirname "$0")/../scripts/speed.sh"
. "$(dirname "$0")/check.sh"
set -u
src=$1 part=${2:-}
case $part in
drawn) cases="help bundled_example good_without_a_display largest_preview empty_data_file" ;;
refusals) cases="missing_file converter_refuses a_machine_fails past_the_preview whole_screen" ;;
shown) cases="good_on_a_display term_while_shown int_while_shown reader_on_the_pipe" ;;
*) echo "usage: demo_test.sh SOURCE_DIR drawn|refusals|shown" >&2; exit 2 ;;
esac
work=$(mktemp -d)
# What runs while a signal ends the test: the demo of the case under way
# (TERM ends it with all it started; then what is left of its session is
# KILLed), the kept programs' emulators, the private X server.
# shellcheck disable=SC2034  # start_private_x sets it, the cleanup reads it
xvfb=
running='' programs=()
stop_running() {
    [ -n "$running" ] || return 0
    kill -TERM "$running" 2>/dev/null
    wait "$running" 2>/dev/null
    pkill -KILL -s "$running" 2>/dev/null
    running=
}
stop_on_signals 'stop_running; stop_processes "${programs[@]}"; stop_processes -KILL "$xvfb"; rm -rf "$work"'

mkdir "$work/project" "$work/elsewhere"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/project" -xf -
demo=../project/scripts/demo  # from $work/elsewhere
out=$work/project/build/demo
banner="Brunvel Small Preview Module - v. 1.0"
display=
if [ "$part" = shown ]; then
    start_private_x "$work" || exit 1
    display=$DISPLAY
    # The private X server, as the demo starts its own, makes nothing in /tmp.
    for made in "/tmp/.X11-unix/X${display#:}" "/tmp/.X${display#:}-lock"; do
        check private_x "the private X server $display made $made" test ! -e "$made"
    done
fi
unset DISPLAY FLTK_BACKEND

# sprite WIDTH HEIGHT: a sprite of that size, a diagonal pattern.
sprite() {
    awk -v w="$1" -v h="$2" 'BEGIN { print w; print h
        for (j = 0; j < h; j++) { r = ""; for (i = 0; i < w; i++) r = r ((i + j) % 3 == 0); print r } }'
}
cp "$src/examples/heart.txt" "$work/elsewhere/heart.txt"
sprite 200 120 >"$work/elsewhere/largest.txt"
sprite 201 120 >"$work/elsewhere/wide.txt"
sprite 256 192 >"$work/elsewhere/screen.txt"
: >"$work/elsewhere/empty.txt"
printf '4\n3\n1021\n' >"$work/elsewhere/bad.txt"

# What is left of the session SID: its processes, a line each.
left_of() {
    ps -eo sid=,pid=,args= | awk -v sid="$1" '$1 == sid { $1 = ""; sub(/^ /, ""); print }'
}

# A session of its own, and INT not ignored: a script's command in the
# background ignores it, one that a terminal's shell starts does not.
as_from_a_terminal=(setsid env --default-signal=INT)

# png_size PNG: "WIDTH HEIGHT" of a PNG picture, or nothing.
png_size() {
    pngtopnm "$1" 2>/dev/null | head -n 2 | tail -n 1
}

# picture_shows SPRITE PNG SCALE MACHINE: whether the corner picture PNG
# shows SPRITE (clipped to MACHINE's screen) with each machine pixel SCALE x
# SCALE and, where MACHINE's picture shows a border, 8 of them of border
# above and to the left: the middle of each square ink where a pixel is set
# and paper where it is clear, the border red, each the colour of MACHINE's
# palette.  Says the first square that differs.
picture_shows() {
    local ppm=$work/picture.ppm
    pngtopnm "$2" | ppmtoppm >"$ppm" || return 1
    # shellcheck disable=SC2154  # screen_colours: scripts/machine.sh's
    middles "$ppm" "$3" | awk -v sprite="$1" -v s="$3" -v palette="$("${4}_palette")" -v screen="$("${4}_screen")" \
        "$screen_colours"'
        NR == 1 { W = $1; next }
        { p[NR - 2] = $0 }
        END {
            split(screen, g, " "); m = g[3] == "none" ? 0 : 8
            sw = 0; sh = 0; getline sw <sprite; getline sh <sprite
            if (sw > g[1]) sw = g[1]; if (sh > g[2]) sh = g[2]
            for (j = 0; j < sh && (getline line <sprite) > 0; j++) row[j] = line
            c = int(s / 2)
            if (m && colour(p[0]) != "border") { printf "the border at (%d, %d) is RGB %s, not red\n", c, c, p[0]; exit 1 }
            for (y = 0; y < sh; y++) for (x = 0; x < sw; x++) {
                q = p[(m + y) * W + m + x]
                want = substr(row[y], x + 1, 1) == "1" ? "ink" : "paper"
                if (colour(q) != want) { printf "sprite pixel (%d, %d): RGB %s, want %s\n", x, y, q, want; exit 1 }
            }
        }'
}

# middles PPM SCALE: the middle pixel of each SCALE x SCALE square of the
# binary PPM (maxval 255), squares counted from its top left: a line
# "COLUMNS ROWS" of squares, then a line "R G B" a square, row by row.  A
# large sprite's corner has a million pixels, of which picture_shows reads
# one a square.
middles() {
    perl -e 'binmode STDIN; local $/; my $d = <STDIN>;
        $d =~ s/\AP6\s+(\d+)\s+(\d+)\s+255\s//s or die "not a binary PPM of maxval 255\n";
        my ($w, $h, $s) = ($1, $2, $ARGV[0]); my $c = int($s / 2);
        printf "%d %d\n", int(($w - $c + $s - 1) / $s), int(($h - $c + $s - 1) / $s);
        for (my $y = $c; $y < $h; $y += $s) {
            for (my $x = $c; $x < $w; $x += $s) { printf "%d %d %d\n", unpack("C3", substr($d, 3 * ($y * $w + $x), 3)) }
        }' "$2" <"$1"
}

# paths_printed NAME: what the demo printed as paths of its own, a line each:
# the absolute paths in its lines that begin with "---" or "demo:".
paths_printed() {
    grep -E '^(---|demo:)' "$work/$1.out" | grep -oE '(^| )/[^ :,]+' | sed 's/^ //; s/[.)]$//'
}

# is_what_it_names NAME PATH: whether PATH, which the demo printed, exists
# and is what its name says.
is_what_it_names() {
    local name=$1 path=$2 m why status
    if [ ! -e "$path" ]; then
        check "$name" "it printed $path, which does not exist when it has ended" false
        return
    fi
    case $path in
    *.asm) check "$name" "$path is no listing: $(head -n 1 "$path")" \
        grep -qx '; Generated by Brunvel ASM Generatior Module - v. 1.0' <(head -n 1 "$path")  ;;
    *.png) check "$name" "$path is no PNG picture: $(file -b "$path")" test -n "$(png_size "$path")" ;;
    *) for m in $(machines); do
        [ "${path##*.}" = "$("${m}_ext")" ] || continue
        status=0
        why=$("${m}_is_program" "$path") || status=$?
        check "$name" "$path is no $("${m}_title") program: $why" test "$status" = 0
    done ;;
    esac
}

# kept_files: the files of build/demo that the demo keeps, a line each: its
# listings, pictures and the machines' program files.
kept_files() {
    local m f extensions=" asm png "
    for m in $(machines); do extensions+="$("${m}_ext") "; done
    [ -d "$out" ] || return 0
    for f in "$out"/*.*; do
        [ ! -f "$f" ] || [ "${extensions/ ${f##*.} /}" = "$extensions" ] || basename "$f"
    done | sort
}

# demo_case NAME WANT_STATUS DISPLAY|- ACTION SPRITE|"" KEPT...: runs the demo
# on SPRITE (a file of the folder it is started in; none when empty) in a
# session of its own; ACTION is what the test does: nothing, or once the
# preview's window shows on DISPLAY, "escape" (close it), "term" (TERM to
# the demo) or "int" (INT to its process group).  KEPT are the files that it
# must leave in build/demo, and no others.  Its output is kept in
# $work/NAME.out.
demo_case() {
    local name=$1 want=$2 on=$3 action=$4 sprite=$5 tmp=$work/tmp-$1 pid status window='' left kept path
    shift 5
    mkdir "$tmp"
    kept_files | (cd "$out" 2>/dev/null && xargs -r rm -f --)
    local screen=(-u DISPLAY) args=()
    [ "$on" = - ] || screen=(DISPLAY="$on")
    [ -z "$sprite" ] || args=("$sprite")
    (
        cd "$work/elsewhere" || exit 1
        exec env -u WAYLAND_DISPLAY "${screen[@]}" TMPDIR="$tmp" "${as_from_a_terminal[@]}" "$demo" "${args[@]}"
    ) >"$work/$name.out" 2>&1 </dev/null &
    pid=$! running=$!
    # The waits below are hang detectors (60 s for the window, 120 s for the
    # demo's end): each ends as soon as what it waits for has come.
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
    status=$? running=
    check "$name" "exit status $status, want $want; the demo said: $(tail -n 5 "$work/$name.out")" \
        test "$status" = "$want"
    check "$name" "TMPDIR holds: $(find "$tmp" -mindepth 1 -printf '%P (%y, %TT) ' 2>&1)$(
        find "$tmp" -mindepth 1 -type s -printf '%p\n' | while read -r s; do
            echo "; its listener: $(ss -xlpn 2>/dev/null | grep -F "$s")"; done)" test -z "$(ls -A "$tmp")"
    # A process that was just stopped may still be on its way out: 5 s, a
    # scaled figure.
    for _ in $(seq "$(scaled 50)"); do
        left=$(left_of "$pid")
        [ -z "$left" ] && break
        sleep 0.1
    done
    check "$name" "processes left: $left" test -z "$left"
    [ -z "$left" ] || pkill -KILL -s "$pid"  # not left to the next case
    rmdir "$tmp" 2>/dev/null
    kept=$(kept_files | tr '\n' ' ')
    check "$name" "kept in build/demo: [$kept], want [$(printf '%s\n' "$@" | sort | tr '\n' ' ')]" \
        test "$kept" = "$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')"
    while read -r path; do
        [ -n "$path" ] && is_what_it_names "$name" "$path"
    done < <(paths_printed "$name")
    echo "$name: exit status $status; kept: [$kept]; ls -A TMPDIR: [$(ls -A "$tmp" 2>/dev/null)]; its session's processes: [$left]"
}

# pictures NAME SPRITE: the sizes of the kept pictures, for SPRITE, and what
# each machine's shows.
pictures() {
    local name=$1 w h sw sh border width height s want got m shown why
    w=$(sed -n 1p "$2") h=$(sed -n 2p "$2")
    w=${w:-0} h=${h:-0}
    for m in $(machines); do
        # The sprite as far as the screen shows it, 8 pixels of paper
        # right of it and below, as far as the screen goes, and 8 of the
        # border left of it and above, where the picture shows a border.
        read -r width height border < <("${m}_screen")
        sw=$((w > width ? width : w)) sh=$((h > height ? height : h))
        s=$((320 / (sw + 16)))
        [ "$s" -ge 4 ] || s=4
        if [ "$border" = none ]; then
            want="$(((sw + 8 > width ? width : sw + 8) * s)) $(((sh + 8 > height ? height : sh + 8) * s))"
        else
            want="$(((sw + 16) * s)) $(((sh + 16) * s))"
        fi
        got=$(png_size "$out/$m.png")
        check "$name" "$m.png is $got pixels, want $want (each $("${m}_title") pixel $s x $s)" test "$got" = "$want"
        if [ "$got" = "$want" ]; then
            shown=0
            why=$(picture_shows "$2" "$out/$m.png" "$s" "$m") || shown=$?
            check "$name" "$m.png: $why" test "$shown" = 0
        fi
    done
    if [ -e "$out/preview.png" ]; then
        # The preview's window: the box, 2 x 2 pixels a sprite pixel and a
        # pixel of frame around, 300 pixels wide at the least, and 65
        # pixels of labels and margins.
        want="$((2 * w + 2 <= 280 ? 300 : 2 * w + 22)) $((2 * h + 67))"
        got=$(png_size "$out/preview.png")
        check "$name" "preview.png is $got pixels, want the window's $want" test "$got" = "$want"
    fi
}

# drawn NAME: the files that the demo keeps of a sprite NAME that it
# converts and draws on every machine.
drawn() {
    local m
    echo "$1.asm"
    for m in $(machines); do echo "$1.$("${m}_ext")" "$m.png"; done
}

said() {  # said NAME TEXT: the demo's output holds the line TEXT
    check "$1" "the demo did not say \"$2\"; it said: $(tail -n 3 "$work/$1.out")" grep -qxF -- "$2" "$work/$1.out"
}

case_help() {
    demo_case help 0 - nothing --help
    said help "Usage: scripts/demo [FILE]"
    check help "it built or kept something: $(ls "$work/project")" test ! -e "$work/project/build"
    # Every script of scripts/ answers --help and -h the same way, from
    # another folder by a relative path, at once and without doing
    # anything: its header comment, whole.
    local script asked status
    for script in $(cd "$src/scripts" && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort); do
        header_comment "$src/scripts/$script" >"$work/header"
        for asked in --help -h; do
            status=0
            # 10 s, a hang detector: --help prints and ends at once.
            (cd "$work/elsewhere" && timeout 10 "../project/scripts/$script" "$asked") \
                >"$work/help.out" 2>&1 </dev/null || status=$?
            check "help" "scripts/$script $asked: exit status $status, want 0; it said: $(head -n 3 "$work/help.out")" \
                test "$status" = 0
            check "help" "scripts/$script $asked begins with its usage: $(head -n 1 "$work/help.out")" \
                grep -q "^Usage: scripts/$script\( \|\$\)" <(head -n 1 "$work/help.out")
            check "help" "scripts/$script $asked said $(wc -l <"$work/help.out") lines, not its header comment of $(wc -l <"$work/header"): $(
                diff "$work/header" "$work/help.out" | head -n 3 | tr '\n' '|')" \
                cmp -s "$work/header" "$work/help.out"
        done
    done
    check help "a script's --help built or kept something: $(ls "$work/project")" test ! -e "$work/project/build"
}
# header_comment SCRIPT: the comment at the top of SCRIPT, after its first
# line, without the "# " of each line.
header_comment() {
    sed -n '2,${/^#/!q;s/^# \{0,1\}//;p;}' "$1"
}

case_bundled_example() {
    local m
    demo_case bundled_example 0 - nothing "" $(drawn invader) preview.png
    pictures bundled_example "$src/examples/invader.txt"
    for m in $(machines); do
        said bundled_example "--- the $("${m}_title") program that draws it, kept as $("${m}_kept"): $out/invader.$("${m}_ext")"
    done
}

case_good_without_a_display() {
    local m
    demo_case good_without_a_display 0 - nothing heart.txt $(drawn heart) preview.png
    pictures good_without_a_display "$work/elsewhere/heart.txt"
    said good_without_a_display "--- preview window shown on a private X server, saved as $out/preview.png"
    check good_without_a_display "the sprite given is changed" cmp -s "$src/examples/heart.txt" "$work/elsewhere/heart.txt"
    # A short listing is printed whole.
    check good_without_a_display "it printed $(grep -c '^  defb' "$work/good_without_a_display.out") defb lines of the heart's 9" \
        test "$(grep -c '^  defb' "$work/good_without_a_display.out")" = 9
    # The kept programs, opened in their emulators as a user would, show
    # the heart: each on a private X server of its own, side by side.
    for m in $(machines); do
        TMPDIR=$work "$src/tests/machine_test.sh" "$m" --program "$out/heart.$("${m}_ext")" "$src/examples/heart.txt" \
            >"$work/program-$m.out" 2>&1 &
        programs+=("$!")
    done
    for m in "${programs[@]}"; do wait "$m"; done
    programs=()
    for m in $(machines); do
        check good_without_a_display "the kept $m program in its emulator: $(cat "$work/program-$m.out")" \
            grep -q '^ok kept_program' "$work/program-$m.out"
    done
}

case_largest_preview() {
    demo_case largest_preview 0 - nothing largest.txt $(drawn largest) preview.png
    pictures largest_preview "$work/elsewhere/largest.txt"
}

case_past_the_preview() {
    demo_case past_the_preview 1 - nothing wide.txt $(drawn wide)
    pictures past_the_preview "$work/elsewhere/wide.txt"
    said past_the_preview "demo: the sprite is 201 x 120 pixels, and the preview shows at most 200 x 120: it is not shown"
}

case_whole_screen() {
    local longest
    demo_case whole_screen 1 - nothing screen.txt $(drawn screen)
    pictures whole_screen "$work/elsewhere/screen.txt"
    said whole_screen "demo: the sprite is 256 x 192 pixels, and the preview shows at most 200 x 120: it is not shown"
    # A long listing is printed as its first lines, and where the whole is.
    said whole_screen "--- $work/elsewhere/screen.txt as assembler, its first 12 lines of 196; the whole listing is kept as $out/screen.asm:"
    check whole_screen "it printed $(grep -c '^  defb' "$work/whole_screen.out") defb lines, want 9" \
        test "$(grep -c '^  defb' "$work/whole_screen.out")" = 9
    longest=$(awk '/^  defb/ && length > n { n = length } END { print n + 0 }' "$work/whole_screen.out")
    check whole_screen "it printed a defb line of $longest characters, want 80 at most" test "$longest" -le 80
    awk 'f && n < 12 { print; n++ } /^--- .* its first 12 lines of / { f = 1 }' "$work/whole_screen.out" >"$work/first-lines"
    check whole_screen "the 12 lines it printed are not the kept listing's first 12, cut to 80 characters: $(head -n 12 "$out/screen.asm" | cut -c 1-80 | diff - "$work/first-lines" | head -n 4 | tr '\n' '|')" \
        cmp -s <(head -n 12 "$out/screen.asm" | cut -c 1-80) "$work/first-lines"
}

case_empty_data_file() {
    demo_case empty_data_file 0 - nothing empty.txt $(drawn empty) preview.png
    pictures empty_data_file "$work/elsewhere/empty.txt"
}

case_missing_file() {
    demo_case missing_file 1 - nothing nosuch.txt
    said missing_file "demo: cannot read the sprite nosuch.txt"
}

case_converter_refuses() {
    demo_case converter_refuses 1 - nothing bad.txt
    check converter_refuses "asm_module's message: $(tail -n 4 "$work/converter_refuses.out")" \
        grep -q 'file row 3, column 3, invalid character' "$work/converter_refuses.out"
}

# The first machine made to fail, its run saying why, as an emulator that
# stops would: the demo ends with 1 and says so, and names only what it
# kept, the other machines' pictures among it.
case_a_machine_fails() {
    local failing m keeps=(heart.asm)
    failing=$(machines | head -n 1)
    cp "$work/project/scripts/machines/$failing.sh" "$work/$failing.sh"
    echo "${failing}_run() { echo 'the emulator stopped here, as the test makes it'; return 1; }" \
        >>"$work/project/scripts/machines/$failing.sh"
    for m in $(machines); do
        keeps+=("heart.$("${m}_ext")")
        [ "$m" = "$failing" ] || keeps+=("$m.png")
    done
    demo_case a_machine_fails 1 - nothing heart.txt "${keeps[@]}"
    said a_machine_fails "the emulator stopped here, as the test makes it"
    said a_machine_fails "demo: a machine did not draw the sprite"
    for m in $(machines); do
        [ "$m" = "$failing" ] ||
            said a_machine_fails "--- the listing drawn on an emulated $("${m}_title"), the screen's corner saved as $out/$m.png"
    done
    cp "$work/$failing.sh" "$work/project/scripts/machines/$failing.sh"
}

case_good_on_a_display() {
    demo_case good_on_a_display 0 "$display" escape heart.txt $(drawn heart)
    pictures good_on_a_display "$work/elsewhere/heart.txt"
}

case_term_while_shown() {
    demo_case term_while_shown 143 "$display" term heart.txt $(drawn heart)
}

case_int_while_shown() {
    demo_case int_while_shown 130 "$display" int heart.txt $(drawn heart)
}

# And from a terminal's shell with a reader on its pipe: job control makes
# the pipeline a process group of its own, which the demo leads; the reader,
# starting a second late, must still read its last line and end with 0.
case_reader_on_the_pipe() {
    local last
    mkdir "$work/tmp-reader"
    # shellcheck disable=SC2016  # for the inner bash
    (cd "$work/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp-reader" bash -c 'set -m
        "$1" heart.txt 2>&1 | (sleep 1; tail -n 1 >"$0.read"; echo "$?" >"$0.reader")
        echo "${PIPESTATUS[0]} $(cat "$0.reader" 2>/dev/null || echo "none, it was ended")"' \
        "$work/reader" "$demo") >"$work/reader.statuses" 2>&1 </dev/null
    check reader_on_the_pipe "the demo and its reader ended with [$(cat "$work/reader.statuses")], want [0 0]" \
        test "$(cat "$work/reader.statuses")" = "0 0"
    last="--- preview window shown on a private X server, saved as $out/preview.png"
    check reader_on_the_pipe "the reader printed [$(cat "$work/reader.read" 2>/dev/null)], want [$last]" \
        test "$(cat "$work/reader.read" 2>/dev/null)" = "$last"
    check reader_on_the_pipe "TMPDIR holds: $(ls -A "$work/tmp-reader")" test -z "$(ls -A "$work/tmp-reader")"
}

for c in $cases; do
    "case_$c"
done
checked
