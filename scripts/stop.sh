# shellcheck shell=bash
# Sourced by the scripts that start processes of their own.
# stop_processes [-SIGNAL] PID...: sends SIGNAL (TERM by default) to each
# process of the list that still runs, children of this shell, and waits
# for each to end.  Empty words are passed over.  It never fails, so that an
# exit trap that calls it always goes on to its end and keeps the script's
# exit status.
stop_processes() {
    local signal=TERM pid
    case ${1:-} in -*) signal=${1#-}; shift ;; esac
    for pid in "$@"; do
        [ -z "$pid" ] || kill -s "$signal" "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
    done
}
