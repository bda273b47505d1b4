#!/bin/bash
# How the scripts that people run end when they are stopped at a moment of
# each of their phases: by INT to their process group (Ctrl-C at a
# terminal), by TERM to them, by a closed pipe (their reader gone), and in
# some phases by HUP to them (their terminal gone).  Each
# case runs a script of a copy of the project, in a session of its own with
# TMPDIR an empty folder of its own; the moment is when a process of the
# phase runs among its descendants.  Each must
#  - end with 130, 143, 141 or 129, and at once: within 10 s, where the phase's
#    step would run for minutes (each case prints its time);
#  - print nothing more once it has ended (standard output and error, or
#    standard error alone where its pipe is closed);
#  - leave nothing running, in its session or in any session of what it had
#    started, a second after it ended, and TMPDIR empty;
#  - never say that what it stopped failed.
# The phases run the stubs of tests/stubs/endings/, STUB_HANG naming the one
# that runs on, but for the demo's machines and preview, which are real:
#   script           phase     what runs on          endings
#   scripts/demo     install   apt-get               int, pipe
#                    build     cmake --build         int, term, pipe, hup
#                    MACHINE   its emulator, for each machine of scripts/machines/
#                    preview   preview_module        int, term, pipe, hup
#                    MACHINE   again, where no namespace is allowed (unshare refused)
#   scripts/test     install   apt-get               int, pipe
#                    build, fuzzing (reader_fuzz), ctest (and hup); the
#                    fuzzing, and ctest with an orphan and a process
#                    started every 3 ms, where no namespace is allowed
#   scripts/fuzz     build, fuzzing
#   scripts/package  build     dpkg-buildpackage     int, term, pipe, hup
#   scripts/stress   build
#   scripts/bench    build
# and every other row int, term and pipe.
# TERM during an install waits for the install: the scripts never cut
# dpkg short themselves (INT from a terminal reaches apt-get too).
# Usage: endings_test.sh SOURCE_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check.sh"
. "$here/../scripts/machine.sh"
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/project" "$work/elsewhere" "$work/tmp" "$work/bin"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/project" -xf -
# scripts/package makes its source package from the committed tree.
git -C "$work/project" init -q
git -C "$work/project" add -A
git -C "$work/project" -c user.name=test -c user.email=test@example.invalid commit -q -m copy
# The stubs first in PATH, and for a user who is not root, a sudo that lets
# the install in (tests/stubs/sudo).
ln -s "$here/stubs/sudo" "$work/bin/sudo"
stubbed=(PATH="$here/stubs/endings:$work/bin:$PATH" STUB_SUDO=lets-in STUB_LOG=/dev/null)

# descendants PID: PID's descendants, a line "PID SESSION COMMAND" each.
descendants() {
    ps -eo pid=,ppid=,sid=,comm= | awk -v top="$1" '{ up[$1] = $2; sid[$1] = $3; comm[$1] = $4 }
        END { for (p in up) { q = up[p]; while (q in up && q != top) q = up[q]
                              if (q == top) print p, sid[p], comm[p] } }'
}

# in_sessions SESSION...: the processes of those sessions, a line each; not
# those that have ended and wait to be reaped (zombies, which a killed
# script's processes are until the system's first process reaps them).
in_sessions() {
    ps -eo sid=,stat=,pid=,args= |
        awk -v list=" $* " 'index(list, " " $1 " ") && $2 !~ /^Z/ { $1 = $2 = ""; sub(/^ +/, ""); print }'
}

# ending CASE HOW PHASE ARGUMENT...: runs ARGUMENT... (a script of the copy
# and its arguments, after VAR=VALUE words for its environment) from another
# folder, until a process whose command is PHASE runs among its
# descendants; then stops it HOW (int, term or pipe) and checks its ending.
ending() {
    local name=$1 how=$2 phase=$3 tmp=$work/tmp/$1 pid reader='' status start took size left sessions moment='' want said
    local watched=("$work/$1.err" "$work/$1.out")
    shift 3
    mkdir "$tmp"
    if [ "$how" = pipe ]; then
        mkfifo "$work/$name.fifo"
        cat "$work/$name.fifo" >"$work/$name.out" &
        reader=$!
        exec 3>"$work/$name.fifo"
    else
        exec 3>"$work/$name.out"
    fi
    (cd "$work/elsewhere" && exec env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$tmp" "$@" setsid env --default-signal=INT "${script[@]}") \
        >&3 2>"$work/$name.err" </dev/null 3>&- &
    pid=$!
    exec 3>&-
    for _ in $(seq 1800); do
        descendants "$pid" | awk -v c="$phase" '$3 == substr(c, 1, 15) { f = 1 } END { exit !f }' && moment=yes && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    check "$name" "no $phase ran within 180 s; it said: $(tail -n 3 "$work/$name.out" "$work/$name.err" | tr '\n' '|')" \
        test -n "$moment"
    sessions="$pid $(descendants "$pid" | awk '{ print $2 }' | sort -u | tr '\n' ' ')"
    start=$(date +%s%N)
    case $how in
    int) kill -INT -- "-$pid" ;;
    term) kill -TERM "$pid" ;;
    # HUP four times, as a terminal's shell passes its own on too: the
    # cleanup that the first began must not be cut short.
    hup) for _ in 1 2 3 4; do kill -HUP "$pid" 2>/dev/null; sleep 0.003; done ;;
    pipe) kill -PIPE "$reader" ;;
    esac
    # At most 15 s, then it is ended by the test, not left to its step.
    for _ in $(seq 750); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    if kill -0 "$pid" 2>/dev/null; then
        check "$name" "it did not end within 15 s; it said: $(tail -n 3 "${watched[@]}" | tr '\n' '|')" false
        # shellcheck disable=SC2086  # a list of sessions
        pkill -KILL -s "$(echo $sessions | tr ' ' ',')"
    fi
    wait "$pid"
    status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    # What it printed, where it is read: standard error alone, on a pipe
    # closed.
    [ "$how" != pipe ] || unset 'watched[1]'
    size=$(cat "${watched[@]}" | wc -c)
    sleep 1
    case $how in int) want=130 ;; term) want=143 ;; hup) want=129 ;; pipe) want=141 ;; esac
    check "$name" "exit status $status, want $want; it said: $(tail -n 3 "$work/$name.out" "$work/$name.err" | tr '\n' '|')" \
        test "$status" = "$want"
    check "$name" "it took $took ms to end, want 10 s at the most" test "$took" -le 10000
    check "$name" "it printed $(($(cat "${watched[@]}" | wc -c) - size)) bytes once it had ended: $(
        tail -n 3 "${watched[@]}" | tr '\n' '|')" test "$(cat "${watched[@]}" | wc -c)" = "$size"
    left=$(in_sessions $sessions)
    check "$name" "a second after it ended, still running: $(echo "$left" | tr '\n' '|')" test -z "$left"
    # shellcheck disable=SC2086  # a list of sessions
    [ -z "$left" ] || pkill -KILL -s "$(echo $sessions | tr ' ' ',')"
    check "$name" "TMPDIR holds: $(ls -A "$tmp")" test -z "$(ls -A "$tmp")"
    said=$(grep -hE 'failed[;:]|FAIL |[1-9][0-9]* tests? failed|ERROR|Abort|Interrupt|[Kk]illed|unexpectedly|not drawn|saved no screen|did not|No such file' \
        "$work/$name.out" "$work/$name.err" | head -n 3)
    check "$name" "it said that what it stopped failed: $(echo "$said" | tr '\n' '|')" test -z "$said"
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

script=("$work/project/scripts/demo")
endings demo_install apt-get int,pipe "${stubbed[@]}" STUB_MISSING=pasmo STUB_HANG=apt-get
endings demo_build cmake int,term,pipe,hup "${stubbed[@]}" STUB_HANG=build
for m in $(machines); do
    endings "demo_$m" "$("${m}_emulator")" int,term,pipe
done
endings demo_preview preview_module int,term,pipe,hup
# Where no namespace is allowed (a user in a chroot), the run's session,
# with the modules that the rows above built.
for m in $(machines); do
    endings "demo_${m}_no_namespace" "$("${m}_emulator")" int,term,pipe "${stubbed[@]}" STUB_NO_NAMESPACE=yes
done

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

script=("$work/project/scripts/fuzz" 60)
endings fuzz_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build
endings fuzz_fuzzing reader_fuzz int,term,pipe "${stubbed[@]}" STUB_HANG=reader_fuzz

script=("$work/project/scripts/package" "$work/elsewhere/package")
endings package_build dpkg-buildpackage int,term,pipe,hup "${stubbed[@]}" STUB_HANG=dpkg-buildpackage

script=("$work/project/scripts/stress" 1)
endings stress_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build

script=("$work/project/scripts/bench")
endings bench_build cmake int,term,pipe "${stubbed[@]}" STUB_HANG=build

checked
