# shellcheck shell=sh
# Sourced by the stubs of this folder, for tests/endings_test.sh, which puts
# the folder first in PATH: the tools that a script's phases run, each
# ending at once and well, but the one that STUB_HANG names, which runs on
# as a long step does.

# hang_if_named NAME SAYING: when STUB_HANG is NAME, runs on for five
# minutes; stopped by INT or TERM, it says SAYING, the failure that the real
# tool reports when a signal stops it, and ends with 1.  With STUB_SPAWN=yes
# it also leaves an orphan; starts 300 processes, and after them one that
# says a failure as soon as the stub has gone (the end of a FIFO that the
# stub holds open); and starts a process every 3 ms that, 3 ms later, says
# a failure if the one that ran the stub has gone, on standard error,
# which no pipe of the run's carries; then a sleep named
# stub-ready says that all that runs.  The run must be stopped whole before
# any of it ends, and with all it starts meanwhile.  Once it runs on, its
# traps set, it adds a line to the file STUB_READY, so that the test looks
# for it then.
hang_if_named() {
    [ "${STUB_HANG:-}" = "$1" ] || return 0
    if [ "${STUB_SPAWN:-}" = yes ]; then
        (sleep 300 &)
        for _ in $(seq 300); do sleep 300 & done
        mkfifo "$TMPDIR/stub-$$.fifo"
        (read -r _ <"$TMPDIR/stub-$$.fifo"; echo "FAIL $1: it went first" >&2) &
        exec 9>"$TMPDIR/stub-$$.fifo"
        step=$PPID
        while :; do
            (sleep 0.003; kill -0 "$step" 2>/dev/null || echo "FAIL $1: what ran it went first" >&2) &
            sleep 0.003
        done &
        ln -s "$(command -v sleep)" "$TMPDIR/stub-ready"
        "$TMPDIR/stub-ready" 300 &
    fi
    trap 'echo "$2"; exit 1' INT TERM
    [ -z "${STUB_READY:-}" ] || echo "$1 runs on" >>"$STUB_READY"
    sleep 300 &
    wait
    exit 0
}
