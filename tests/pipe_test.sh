#!/bin/bash
# A reader on a script's pipe, as a terminal's shell runs it: with job
# control on, the pipeline is a process group of its own, led by the
# script.  However the script ends, the reader must be left alone: it reads
# the script's whole output, prints its last line and ends with status 0.
# A small script that stops what it started through scripts/stop.sh, as
# every script of the project does, ended each way (demo_endings runs
# scripts/demo itself so):
#   case      ending                      script's status
#   end       its end                     0
#   fault     a command that fails        1
#   term      TERM while a step runs      143
# Usage: pipe_test.sh SOURCE_DIR
. "$(dirname "$0")/check.sh"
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
        for _ in $(seq 300); do [ -s "$term" ] && break; sleep 0.1; done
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

checked
