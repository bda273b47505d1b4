#!/bin/bash
# A reader on a script's pipe, as a terminal's shell runs it: with job
# control on, the pipeline is a process group of its own, led by the
# script.  However the script ends, the reader must be left alone: it reads
# the script's whole output, prints its last line and ends with status 0.
# A small script that stops what it started through scripts/stop.sh, as
# every script of the project does, ended each way (demo_endings_shown runs
# scripts/demo itself so):
#   case      ending                      script's status
#   end       its end                     0
#   fault     a command that fails        1
#   term      TERM while a step runs      143
# Usage: pipe_test.sh SOURCE_DIR
. "$(dirname "$0")/check.sh"
. "$(dirname "$0")/../scripts/speed.sh"
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A script that keeps lifetimes as the project's scripts do: a process of
# its own in the background, stopped by its id, and a step run by waited.
cat >"$work/stops.sh" <<'EOF'
. "$1/scripts/stop.sh"
set -e
helper=''
stop_on_signals 'stop_processes "$helper"'
sleep 100 &
helper=$!
waited sleep 0.2
echo "the last line"
case $2 in
fault) false ;;
term) echo $$ >"$3/pid"; waited sleep 100 ;;
esac
EOF

# piped NAME WANT TERM_FILE COMMAND...: COMMAND under job control with a
# reader that starts reading only after a second; with TERM_FILE, TERM goes
# to the process whose id COMMAND writes there.  The reader's line goes to
# $work/NAME.read, the statuses to $work/NAME.statuses; COMMAND's status
# must be WANT, the reader's 0.
piped() {
    local name=$1 want=$2 term=$3 pid statuses
    shift 3
    # shellcheck disable=SC2016  # for the inner bash
    bash -c 'set -m; "$@" 2>&1 | (sleep 1; tail -n 1 >"$0.read"; echo "$?" >"$0.reader")
        echo "${PIPESTATUS[0]} $(cat "$0.reader" 2>/dev/null || echo "none, it was ended")" >"$0.statuses"' "$work/$name" "$@" </dev/null &
    pid=$!
    if [ -n "$term" ]; then
        for _ in $(seq 300); do [ -s "$term" ] && break; sleep 0.1; done  # a hang detector
        kill -TERM "$(cat "$term")"
    fi
    wait "$pid"
    statuses=$(cat "$work/$name.statuses" 2>/dev/null)
    check "$name" "the script and the reader ended with [$statuses], want [$want 0] (the script's, the reader's)" test "$statuses" = "$want 0"
}

for ending in end:0 fault:1 term:143; do
    how=${ending%:*} want=${ending#*:}
    mkdir "$work/$how"
    term=
    [ "$how" != term ] || term=$work/$how/pid
    piped "$how" "$want" "$term" bash "$work/stops.sh" "$src" "$how" "$work/$how"
    check "$how" "the reader printed [$(cat "$work/$how.read" 2>/dev/null)], want [the last line]" \
        test "$(cat "$work/$how.read" 2>/dev/null)" = "the last line"
done

# stop.sh's own promises, each with a program started by owned that holds a
# lock until it ends, itself, with no process of its own (its lock is free
# exactly when it has ended, with or without a namespace: where none is
# allowed, as in a package build, owned promises no more than the program
# itself):
#   killed      the script KILLed: the kernel ends the program (setpriv's
#               parent death signal)
#   forgotten   after waited and wait_owned, waiting holds no id, which a
#               later process could take
#   cleanup     TERM: the program has ended by the time the script's cleanup
#               runs (its namespace's last processes, KILLed, may take a
#               moment more to go: 2 s, a scaled figure), not once the
#               script has ended
#   twice       TERM, then TERM again while the cleanup runs: the cleanup
#               goes to its end, and the script ends with 143
cat >"$work/owns.sh" <<'EOF'
. "$1/scripts/stop.sh"
. "$1/scripts/speed.sh"
set -e
work=$2 how=$3
case $how in
cleanup) stop_on_signals 'echo "still running" >"$work/$how.said"
    for _ in $(seq "$(scaled 20)"); do flock -n "$work/$how.lock" true && { echo ended >"$work/$how.said"; break; }; sleep 0.1; done' ;;
twice) stop_on_signals 'echo cleaning >"$work/$how.said"; sleep 1; rm -rf "$work/$how.folder"; echo done >"$work/$how.said"' ;;
*) stop_on_signals ;;
esac
mkdir -p "$work/$how.folder"
if [ "$how" = forgotten ]; then
    waited true
    owned true
    wait_owned "$owned_pid"
    echo "${#waiting[@]}" >"$work/$how.said"
    exit 0
fi
owned perl -MFcntl=:flock -e 'open(my $f, ">>", shift) or die; flock($f, LOCK_EX) or die; sleep 100' "$work/$how.lock"
until ! flock -n "$work/$how.lock" true; do sleep 0.05; done
echo $$ >"$work/$how.pid"
wait_owned "$owned_pid"
EOF
# owns HOW SIGNAL...: owns.sh for HOW, each SIGNAL sent to it once it holds
# its lock (0.3 s apart); its status in $work/HOW.status.
owns() {
    local how=$1 pid status=0 signal
    shift
    bash "$work/owns.sh" "$src" "$work" "$how" </dev/null >/dev/null 2>&1 &
    pid=$!
    if [ $# -gt 0 ]; then
        for _ in $(seq 100); do [ -s "$work/$how.pid" ] && break; sleep 0.05; done  # a hang detector
        for signal in "$@"; do kill -s "$signal" "$pid"; sleep 0.3; done
    fi
    { wait "$pid"; } 2>/dev/null || status=$?
    echo "$status" >"$work/$how.status"
}
# free LOCK: whether LOCK is free within 5 s, a scaled figure.
free() {
    local _
    for _ in $(seq "$(scaled 50)"); do flock -n "$1" true && return 0; sleep 0.1; done
    return 1
}
owns killed KILL 2>/dev/null  # bash says "Killed" of it
check killed "the owned program still held its lock $(scaled 5) s after the script was KILLed" free "$work/killed.lock"
owns forgotten
check forgotten "waiting held $(cat "$work/forgotten.said" 2>/dev/null) ids after waited and wait_owned, want 0" \
    test "$(cat "$work/forgotten.said" 2>/dev/null)" = 0
owns cleanup TERM
check cleanup "ended with $(cat "$work/cleanup.status"), want 143" test "$(cat "$work/cleanup.status")" = 143
check cleanup "when the cleanup ran, the owned program was: $(cat "$work/cleanup.said" 2>/dev/null)" \
    test "$(cat "$work/cleanup.said" 2>/dev/null)" = ended
owns twice TERM TERM
check twice "ended with $(cat "$work/twice.status"), want 143" test "$(cat "$work/twice.status")" = 143
check twice "the cleanup, TERMed again, said $(cat "$work/twice.said" 2>/dev/null), want done" \
    test "$(cat "$work/twice.said" 2>/dev/null)" = "done"
check twice "the cleanup left its folder" test ! -e "$work/twice.folder"

checked
