# shellcheck shell=bash
# Sourced by the bash scripts that start processes of their own, so that
# every ending (their end, a fault, TERM, or INT from a terminal, which the
# commands they run in the background do not get) leaves nothing running.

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

# descendants PID: the processes under PID, however deep, a line each; not
# the subshell that asks, nor what it runs to ask.
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        [ "$child" = "$BASHPID" ] && continue
        echo "$child"
        descendants "$child"
    done
}

# group_members: where this shell leads its process group (a terminal's
# job), the group's other processes, a line each: those that a Ctrl-C has
# left without their parent are no longer this shell's descendants.
group_members() {
    ps -eo pid=,ppid=,pgid= 2>/dev/null | awk -v me=$$ -v asker="$BASHPID" \
        '$3 == me && $1 != me && $1 != asker && $2 != asker { print $1 }'
}

# stop_tree: TERM to every process that this shell started, however deep,
# then up to 10 s for them to end, then KILL for any that did not.  Never
# fails.
stop_tree() {
    local pids pid left=
    pids=$(descendants $$; group_members)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086  # a list of numbers
    kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 100); do
        left=
        for pid in $pids; do kill -0 "$pid" 2>/dev/null && left+=" $pid"; done
        [ -z "$left" ] && break
        sleep 0.1
    done
    # shellcheck disable=SC2086
    [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
    wait 2>/dev/null || true
}

# waited COMMAND...: runs COMMAND in the background and waits for it, so that
# a TERM or INT reaches this script's traps at once, not only once COMMAND
# has ended; returns COMMAND's status.
waited() {
    "$@" &
    wait "$!"
}

# own_namespace: the words, a line each, that start a command as the first
# process of a PID namespace of its own (for a user who is not root, inside
# a user namespace that maps the user to itself), or none where the kernel
# or the root it runs in allows no such namespace.  When that first process
# ends, or the unshare that started it is killed, the kernel ends every
# process in the namespace, whatever it did with setsid or forks.  unshare
# ignores TERM and INT while it waits: stop it with KILL.
own_namespace() {
    local ns=(unshare --pid --fork --kill-child --mount-proc)
    [ "$(id -u)" = 0 ] || ns=(unshare --user --map-current-user "${ns[@]:1}")
    if "${ns[@]}" true 2>/dev/null; then printf '%s\n' "${ns[@]}"; fi
}

# stop_on_signals [CLEANUP]: the traps of a script that leaves nothing
# behind: INT ends it with 130 and TERM with 143; on every way out, further
# signals are ignored, stop_tree stops what still runs, and then CLEANUP (a
# command that must not fail, such as removing a scratch folder) runs.
stop_on_signals() {
    # shellcheck disable=SC2064  # CLEANUP is fixed now
    trap "trap '' INT TERM; stop_tree; ${1:-:}" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
