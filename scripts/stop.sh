# shellcheck shell=bash
# Sourced by the bash scripts that start processes of their own, so that
# every ending (their end, a fault, TERM, or INT from a terminal, which the
# commands they run in the background do not get) leaves nothing running.
# A script stops only what it started, by the ids it holds; what those
# started in turn ends with them, because each long step runs as the first
# process of a PID namespace of its own, which the kernel ends whole.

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

# own_namespace: the words, a line each, that start a command as the first
# process of a PID and mount namespace of its own (for a user who is not
# root, inside a user namespace that maps the user to itself), or none where
# the kernel or the root it runs in allows no such namespace.  When that
# first process ends, or the unshare that started it is killed, the kernel
# ends every process in the namespace, whatever it did with setsid or
# forks, and what they mounted there goes.  unshare ignores TERM and INT
# while it waits: stop it with KILL.
own_namespace() {
    local ns=(unshare --pid --mount --fork --kill-child --mount-proc)
    [ "$(id -u)" = 0 ] || ns=(unshare --user --map-current-user "${ns[@]:1}")
    if "${ns[@]}" true 2>/dev/null; then printf '%s\n' "${ns[@]}"; fi
}

# owned PROGRAM ARGUMENT...: the one way the scripts start a program (not a
# function) of their own: in the background, as the first process of a
# namespace of its own where one is allowed, its id in owned_pid and in the
# list waiting.  stop_on_signals' ending KILLs what the list holds, with all
# it started; so does the kernel if this shell is KILLed (setpriv's parent
# death signal, on the namespace's unshare).  Redirections of the call are
# the program's.
waiting=()
owned() {
    local namespace
    mapfile -t namespace < <(own_namespace)
    setpriv --pdeathsig KILL -- "${namespace[@]}" "$@" &
    owned_pid=$!
    waiting+=("$owned_pid")
}

# wait_owned PID: waits for PID, which owned started, and returns its
# status; its id, free again, leaves the list, never to be signalled later.
# A TERM or INT reaches this script's traps at once, not only once PID has
# ended.
wait_owned() {
    local status=0 k
    wait "$1" || status=$?
    for k in "${!waiting[@]}"; do
        [ "${waiting[$k]}" != "$1" ] || unset "waiting[$k]"
    done
    return "$status"
}

# waited PROGRAM ARGUMENT...: owned, then wait_owned: PROGRAM's status.
waited() {
    owned "$@"
    wait_owned "$owned_pid"
}

# stop_on_signals [CLEANUP]: the traps of a script that leaves nothing
# behind: INT ends it with 130 and TERM with 143; on every way out, further
# signals are ignored, what waited runs is KILLed with all it started, and
# then CLEANUP (a command that must not fail, such as stopping the script's
# own background processes and removing a scratch folder) runs.
stop_on_signals() {
    # shellcheck disable=SC2064  # CLEANUP is fixed now
    trap "trap '' INT TERM; stop_processes -KILL \"\${waiting[@]}\"; ${1:-:}" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# own_lifetime SCRIPT ARGUMENT...: called by a script that people run, with
# its own path (as it was started, from the folder it was started in) and
# arguments, once it has installed what it needs: runs SCRIPT again with
# them, in a session of its own, as the first process of a namespace of its
# own where one is allowed, with TMPDIR a scratch folder of this call's;
# there the call returns at once, and the script goes on.  Here, it waits:
# when that run ends, this one ends with its status; when INT, TERM, HUP (its
# terminal gone) or a closed pipe (no one left to read standard output,
# scripts/reader-gone.pl) comes first, it KILLs that run, waits until the
# kernel has ended all that it started, and ends with 130, 143, 129 or 141.  The scratch folder goes then,
# however it ended.  The run has no terminal of its own, so that a Ctrl-C
# reaches this shell alone, and nothing that it stops reports a failure of
# its own: what may have to ask on the terminal (sudo) comes before the
# call.  Where no namespace is allowed (a user in a chroot), what the run
# started is KILLed by its sessions instead (lifetime_members).
own_lifetime() {
    if [ "${OWN_LIFETIME:-}" = "$1" ]; then
        unset OWN_LIFETIME
        exec 2>&3 3>&-
        return 0
    fi
    local namespace ended='' status=0
    mapfile -t namespace < <(own_namespace)
    lifetime_scratch=$(mktemp -d) lifetime='' reader_gone=''
    # stop_lifetime's error output goes: without a namespace, bash would
    # say "Killed" of the run.
    trap 'trap "" INT TERM HUP PIPE; stop_lifetime 2>/dev/null; stop_processes "$reader_gone"; rm -rf "$lifetime_scratch"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    trap 'exit 141' PIPE
    # The run's standard error on 3: unshare says "sigprocmask unblock
    # failed" when its child is KILLed.
    OWN_LIFETIME=$1 TMPDIR=$lifetime_scratch setsid env --default-signal=INT,QUIT \
        "${namespace[@]}" "$BASH" "$@" <&0 3>&2 2>/dev/null &
    lifetime=$!
    lifetime_in_namespace=${#namespace[@]}
    perl "$(dirname "${BASH_SOURCE[0]}")/reader-gone.pl" </dev/null &
    reader_gone=$!
    wait -n -p ended "$lifetime" "$reader_gone" || status=$?
    [ "$ended" = "$lifetime" ] || exit 141
    lifetime=''
    exit "$status"
}

# stop_lifetime: ends own_lifetime's run, if it still runs, with all that it
# started, and waits until the kernel has ended them all.  In a namespace,
# the run is the first process, unshare's child: KILLed, it takes the rest
# with it before it is gone, and unshare then ends.  Else all that it
# started (lifetime_members) is stopped first, until no new one has come
# (one may fork meanwhile), so that none of it can say anything of the
# others' ending, and then KILLed.
stop_lifetime() {
    local first seen=''
    [ -n "$lifetime" ] || return 0
    if [ "$lifetime_in_namespace" = 0 ]; then
        for _ in $(seq 10); do
            first=$(lifetime_members "$lifetime")
            [ "$first" != "$seen" ] || break
            # shellcheck disable=SC2086  # a list of ids
            kill -STOP $first 2>/dev/null || true
            seen=$first
        done
        for _ in 1 2 3 4 5; do
            [ -n "$first" ] || break
            # shellcheck disable=SC2086  # a list of ids
            kill -KILL $first 2>/dev/null || true
            first=$(lifetime_members "$lifetime")
        done
    else
        first=$(cat "/proc/$lifetime/task/$lifetime/children" 2>/dev/null) || true
        # shellcheck disable=SC2086  # one id, or none before unshare forks
        kill -KILL ${first:-$lifetime} 2>/dev/null || true
    fi
    wait "$lifetime" 2>/dev/null || true
    lifetime=''
}

# lifetime_members PID: the ids of the processes, but those that have
# ended, of PID's session and of every session that one of PID's
# descendants is in (a run within the run, in a session of its own), but
# this shell's own session; a line, in order.  So all that PID started,
# whatever it did with process groups (timeout(1)), and its orphans too.
lifetime_members() {
    local stat line state ppid sid
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        # "PID (COMMAND) STATE PPID PGRP SESSION ...", COMMAND any text
        read -r state ppid _ sid _ <<<"${line##*) }"
        echo "${stat//[^0-9]/} $ppid $sid $state"
    done | awk -v top="$1" -v own="$$" '
        { up[$1] = $2; sid[$1] = $3; state[$1] = $4 }
        END {
            for (p in up) {
                q = p
                while (q in up && q != top) q = up[q]
                if (q == top) of[sid[p]] = 1
            }
            delete of[sid[own]]
            for (p in up) if ((sid[p] in of) && state[p] != "Z") print p
        }' | sort -n | paste -s -d ' '
}
