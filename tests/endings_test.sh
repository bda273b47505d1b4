#!/bin/bash
# How the scripts that people run end when they are stopped at a moment of
# each of their phases: by INT to their process group (Ctrl-C at a
# terminal), by TERM to them, by a closed pipe (their reader gone), and in
# some phases by HUP to them (their terminal gone).  Each
# case runs a script of a copy of the project, in a session of its own with
# TMPDIR an empty folder of its own; the moment is when a process of the
# phase runs among its descendants, as /proc tells, read ten times a second
# for a real program, and for a stub once the stub says that it runs on (in
# the file STUB_READY, which is the case's).  Each must
#  - end with 130, 143, 141 or 129, and at once: within 10 s, where the phase's
#    step would run for minutes (each case prints its time);
#  - print nothing more once it has ended (standard output and error, or
#    standard error alone where its pipe is closed);
#  - leave nothing running, in its session or in any session of what it had
#    started, a second after it ended, and TMPDIR empty;
#  - never say that what it stopped failed.
# The phases run the stubs of tests/stubs/endings/, STUB_HANG naming the one
# that runs on, but for the demo's machines and preview, which are real:
# the emulators, and this build's modules, copied into the copy's
# build/demo as if the demo had built them there (its cmake is the stub,
# which ends at once).  The rows, in groups (PART, a ctest test each:
# script_endings_PART, on a copy of the project of its own, which ctest
# runs side by side):
#   part               script           phase     what runs on          endings
#   demo               scripts/demo     install   apt-get               int, pipe
#                                       build     cmake --build         int, term, pipe, hup
#                                       preview   preview_module        int, term, pipe, hup
#   demo_machines                       MACHINE   its emulator, for each machine of scripts/machines/
#   demo_no_namespace                   MACHINE   again, where no namespace is allowed (unshare
#                                                 refused)
#   test               scripts/test     install   apt-get               int, pipe
#                                       build, fuzzing (reader_fuzz), ctest (and hup); the
#                                       fuzzing, and ctest with an orphan and a process
#                                       started every 3 ms, where no namespace is allowed
#   others             scripts/fuzz     build, fuzzing
#                      scripts/package  build     dpkg-buildpackage     int, term, pipe, hup
#                      scripts/stress   build
#                      scripts/bench    build
# and every other row int, term and pipe.
# TERM during an install waits for the install: the scripts never cut
# dpkg short themselves (INT from a terminal reaches apt-get too).
# Usage: endings_test.sh SOURCE_DIR ASM_MODULE PREVIEW_MODULE PART
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check.sh"
. "$here/../scripts/machine.sh"
. "$here/../scripts/speed.sh"
set -u
src=$1 asm_module=$2 preview_module=$3 part=${4:-}
case $part in
demo | demo_machines | demo_no_namespace | test | others) ;;
*)
    echo "usage: endings_test.sh SOURCE_DIR ASM_MODULE PREVIEW_MODULE demo|demo_machines|demo_no_namespace|test|others" >&2
    exit 2
    ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/project" "$work/elsewhere" "$work/tmp" "$work/bin"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/project" -xf -
# scripts/package makes its source package from the committed tree.
git -C "$work/project" init -q
git -C "$work/project" add -A
# No repacking in the background after it, which a clone of the copy would
# meet (newer gits do so, detached, after a commit).
git -C "$work/project" -c user.name=test -c user.email=test@example.invalid -c maintenance.auto=false -c gc.auto=0 \
    commit -q -m copy
# The demo's modules, where its build keeps them.
mkdir -p "$work/project/build/demo/asmgen" "$work/project/build/demo/preview"
cp "$asm_module" "$work/project/build/demo/asmgen/"
cp "$preview_module" "$work/project/build/demo/preview/"
# The stubs first in PATH, and for a user who is not root, a sudo that lets
# the install in (tests/stubs/sudo); every build dependency met and apt
# knowing FLTK 1.4 (tests/stubs/), at once, where the real tools read all
# of dpkg's and apt's lists.
for stub in sudo dpkg-checkbuilddeps apt-cache; do ln -s "$here/stubs/$stub" "$work/bin/$stub"; done
stubbed=(PATH="$here/stubs/endings:$work/bin:$PATH" STUB_SUDO=lets-in STUB_LOG=/dev/null
    STUB_BUILD_DEPS=met STUB_KNOWN=libfltk1.4-dev)

# pause SECONDS: sleeps without starting a process: a read from a FIFO that
# no one writes, opened at both ends so that it never ends.
mkfifo "$work/never"
pause() { read -r -t "$1" _ <>"$work/never" || :; }

# runs_below PID COMMAND: whether a process whose command is COMMAND runs
# among PID's descendants.  One awk that reads each process's command in
# /proc (one that ends meanwhile is passed over), and the parents of those
# whose command it is.
runs_below() {
    awk -v top="$1" -v command="${2:0:15}" '
        function parent(id,   line) {
            if ((getline line <("/proc/" id "/stat")) <= 0) return 0
            close("/proc/" id "/stat")
            # "ID (COMMAND) STATE PPID ...", COMMAND any text
            sub(/.*\) [^ ]+ /, "", line)
            return line + 0
        }
        BEGIN {
            for (i = 1; i < ARGC; i++) {
                found = (getline line <ARGV[i]) > 0 && line == command
                close(ARGV[i])
                if (!found) continue
                id = substr(ARGV[i], 7) + 0  # "/proc/ID/comm"
                for (up = parent(id); up > 1 && up != top; up = parent(up)) continue
                if (up == top) exit 0
            }
            exit 1
        }' /proc/[0-9]*/comm
}

# sessions_below PID: the sessions of PID's descendants, a word each, from
# each process's stat in /proc (one that ends meanwhile is passed over).
sessions_below() {
    awk -v top="$1" 'BEGIN {
        for (i = 1; i < ARGC; i++) {
            read = (getline line <ARGV[i]) > 0
            close(ARGV[i])
            if (!read) continue
            id = line + 0
            # "ID (COMMAND) STATE PPID PGRP SESSION ...", COMMAND any text
            sub(/.*\) /, "", line)
            split(line, field, " ")
            up[id] = field[2]
            sid[id] = field[4]
        }
        for (id in up) {
            for (q = up[id]; q in up && q != top; q = up[q]) continue
            if (q == top && !(sid[id] in seen)) {
                seen[sid[id]]
                printf "%s ", sid[id]
            }
        }
    }' /proc/[0-9]*/stat
}

# in_sessions SESSION...: the processes of those sessions, a line "PID
# COMMAND LINE" each; not those that have ended and wait to be reaped
# (zombies, which a killed script's processes are until the system's first
# process reaps them).
in_sessions() {
    local id
    for id in $(awk -v list=" $* " 'BEGIN {
        for (i = 1; i < ARGC; i++) {
            read = (getline line <ARGV[i]) > 0
            close(ARGV[i])
            if (!read) continue
            id = line + 0
            sub(/.*\) /, "", line)
            split(line, field, " ")
            if (index(list, " " field[4] " ") && field[1] != "Z") print id
        }
    }' /proc/[0-9]*/stat); do
        echo "$id $(tr '\0' ' ' 2>/dev/null <"/proc/$id/cmdline")"
    done
}

# last_words FILE...: the last three lines of each FILE, on one line, for
# what a failing check got.
last_words() {
    tail -n 3 "$@" | tr '\n' '|'
}

# bytes FILE...: their size, all told.
bytes() {
    local size total=0
    for size in $(stat -c %s "$@"); do total=$((total + size)); done
    echo "$total"
}

# ending CASE HOW PHASE ARGUMENT...: runs ARGUMENT... (a script of the copy
# and its arguments, after VAR=VALUE words for its environment) from another
# folder, until a process whose command is PHASE runs among its
# descendants (once the stub that STUB_HANG names says that it runs on,
# where a word sets it); then stops it HOW (int, term or pipe) and checks
# its ending.  A failing check's words are made only where it fails.
ending() {
    local name=$1 how=$2 phase=$3 tmp=$work/tmp/$1 pid reader='' status start took size left sessions moment='' want said
    local watched=("$work/$1.err" "$work/$1.out") ready=$work/$1.ready stub='' interval=0.1 deadline words held i
    shift 3
    case " $* " in *" STUB_HANG="*) stub=yes interval=0.02 ;; esac
    mkdir "$tmp"
    if [ "$how" = pipe ]; then
        mkfifo "$work/$name.fifo"
        cat "$work/$name.fifo" >"$work/$name.out" &
        reader=$!
        exec 3>"$work/$name.fifo"
    else
        exec 3>"$work/$name.out"
    fi
    (cd "$work/elsewhere" && exec env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$tmp" STUB_READY="$ready" "$@" \
        setsid env --default-signal=INT "${script[@]}") >&3 2>"$work/$name.err" </dev/null 3>&- &
    pid=$!
    exec 3>&-
    deadline=$((SECONDS + 180))  # a hang detector: the wait ends with the moment
    # /proc is read ten times a second; a stub's file, which costs next to
    # nothing to look at, fifty times.
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ -z "$stub" ] || [ -s "$ready" ]; then
            runs_below "$pid" "$phase" && moment=yes && break
        fi
        kill -0 "$pid" 2>/dev/null || break
        pause "$interval"
    done
    words=
    [ -n "$moment" ] || words=$(last_words "$work/$name.out" "$work/$name.err")
    check "$name" "no $phase ran within 180 s; it said: $words" test -n "$moment"
    sessions="$pid $(sessions_below "$pid")"
    start=${EPOCHREALTIME/./}
    case $how in
    int) kill -INT -- "-$pid" ;;
    term) kill -TERM "$pid" ;;
    # HUP four times, as a terminal's shell passes its own on too: the
    # cleanup that the first began must not be cut short.
    hup) for _ in 1 2 3 4; do kill -HUP "$pid" 2>/dev/null; pause 0.003; done ;;
    pipe) kill -PIPE "$reader" ;;
    esac
    # At most 15 s, a scaled figure, then it is ended by the test, not left
    # to its step.
    for ((i = 0; i < $(scaled 750); i++)); do kill -0 "$pid" 2>/dev/null || break; pause 0.02; done
    if kill -0 "$pid" 2>/dev/null; then
        check "$name" "it did not end within $(scaled 15) s; it said: $(last_words "${watched[@]}")" false
        # shellcheck disable=SC2086  # a list of sessions
        pkill -KILL -s "$(echo $sessions | tr ' ' ',')"
    fi
    wait "$pid"
    status=$?
    took=$(((${EPOCHREALTIME/./} - start) / 1000))
    # What it printed, where it is read: standard error alone, on a pipe
    # closed.
    [ "$how" != pipe ] || unset 'watched[1]'
    size=$(bytes "${watched[@]}")
    sleep 1
    case $how in int) want=130 ;; term) want=143 ;; hup) want=129 ;; pipe) want=141 ;; esac
    words=
    [ "$status" = "$want" ] || words=$(last_words "$work/$name.out" "$work/$name.err")
    check "$name" "exit status $status, want $want; it said: $words" test "$status" = "$want"
    # 10 s, a scaled figure: "at once", where the phase would run for minutes.
    check "$name" "it took $took ms to end, want $(scaled 10) s at the most" test "$took" -le "$(scaled 10000)"
    words='' held=$(bytes "${watched[@]}")
    [ "$held" = "$size" ] || words=$(last_words "${watched[@]}")
    check "$name" "it printed $((held - size)) bytes once it had ended: $words" test "$held" = "$size"
    # shellcheck disable=SC2086  # a list of sessions
    left=$(in_sessions $sessions)
    check "$name" "a second after it ended, still running: ${left//$'\n'/|}" test -z "$left"
    # shellcheck disable=SC2086  # a list of sessions
    [ -z "$left" ] || pkill -KILL -s "$(echo $sessions | tr ' ' ',')"
    left=$(ls -A "$tmp")
    check "$name" "TMPDIR holds: $left" test -z "$left"
    said=$(grep -hE 'failed[;:]|FAIL |[1-9][0-9]* tests? failed|ERROR|Abort|Interrupt|[Kk]illed|unexpectedly|not drawn|saved no screen|did not|No such file' \
        "$work/$name.out" "$work/$name.err" | head -n 3)
    check "$name" "it said that what it stopped failed: ${said//$'\n'/|}" test -z "$said"
    [ -z "$reader" ] || wait "$reader" 2>/dev/null
    echo "$name: $phase stopped by $how: exit status $status in $took ms"
}

# endings NAME PHASE HOWS ARGUMENT...: ending for each HOW of the
# comma-separated HOWS, as NAME_HOW.
endings() {
    local name=$1 phase=$2 how
    IFS=, read -ra hows <<<"$3"
    shift 3
    for how in "${hows[@]}"; do ending "${name}_$how" "$how" "$phase" "$@"; done
}

# The rows of PART.
case $part in
demo)
    script=("$work/project/scripts/demo")
    endings demo_install apt-get int,pipe "${stubbed[@]}" STUB_MISSING=pasmo STUB_HANG=apt-get
    endings demo_build cmake int,term,pipe,hup "${stubbed[@]}" STUB_HANG=build
    endings demo_preview preview_module int,term,pipe,hup "${stubbed[@]}"
    ;;
demo_machines)
    script=("$work/project/scripts/demo")
    for m in $(machines); do
        endings "demo_$m" "$("${m}_emulator")" int,term,pipe "${stubbed[@]}"
    done
    ;;
demo_no_namespace)
    # Where no namespace is allowed (a user in a chroot), the run's session.
    script=("$work/project/scripts/demo")
    for m in $(machines); do
        endings "demo_${m}_no_namespace" "$("${m}_emulator")" int,term,pipe "${stubbed[@]}" STUB_NO_NAMESPACE=yes
    done
    ;;
test)
    script=("$work/project/scripts/test")
    endings test_install apt-get int,pipe "${stubbed[@]}" STUB_MISSING=cmake STUB_HANG=apt-get
    endings test_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build
    endings test_fuzzing reader_fuzz int,term,pipe "${stubbed[@]}" STUB_HANG=reader_fuzz
    endings test_ctest ctest int,term,pipe,hup "${stubbed[@]}" STUB_HANG=ctest
    # scripts/fuzz within scripts/test, each keeping its run's lifetime.
    endings test_fuzzing_no_namespace reader_fuzz int,term,pipe "${stubbed[@]}" STUB_HANG=reader_fuzz STUB_NO_NAMESPACE=yes
    # ctest there leaving an orphan and starting a process every 3 ms, each
    # saying a failure if what ran ctest goes before it.
    endings test_ctest_no_namespace stub-ready int,term,pipe "${stubbed[@]}" STUB_HANG=ctest STUB_SPAWN=yes STUB_NO_NAMESPACE=yes
    ;;
others)
    script=("$work/project/scripts/fuzz" 60)
    endings fuzz_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build
    endings fuzz_fuzzing reader_fuzz int,term,pipe "${stubbed[@]}" STUB_HANG=reader_fuzz

    script=("$work/project/scripts/package" "$work/elsewhere/package")
    endings package_build dpkg-buildpackage int,term,pipe,hup "${stubbed[@]}" STUB_HANG=dpkg-buildpackage

    script=("$work/project/scripts/stress" 1)
    endings stress_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build

    script=("$work/project/scripts/bench")
    endings bench_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build
    ;;
esac

checked
