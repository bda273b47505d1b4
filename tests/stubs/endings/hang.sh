# shellcheck shell=sh
# Sourced by the stubs of this folder, for tests/endings_test.sh, which puts
# the folder first in PATH: the tools that a script's phases run, each
# ending at once and well, but the one that STUB_HANG names, which runs on
# as a long step does.

# hang_if_named NAME SAYING: when STUB_HANG is NAME, runs on for five
# minutes; stopped by INT or TERM, it says SAYING, the failure that the real
# tool reports when a signal stops it, and ends with 1.
hang_if_named() {
    [ "${STUB_HANG:-}" = "$1" ] || return 0
    trap 'echo "$2"; exit 1' INT TERM
    sleep 300 &
    wait
    exit 0
}
