# shellcheck shell=bash
# Sourced by the checks beside it that run a job of scripts/new-machine-check
# over a fault in how a job or a root ends (ci-job-hangs.sh,
# ci-job-deaf-to-term.sh, ci-root-maker-killed.sh,
# ci-job-leaves-a-session-of-its-own.sh), from the project's top: the job's
# run, and what a run that ends must not leave.  Such a check catches its
# fault only by failing with nothing of the run left; so each of the
# functions that finds something left says what, and the check then ends
# with 0, a miss, even where the job failed as it should.
#
# The checks run without -e and -u: a non-zero ending is their catch, so a
# step of theirs that fails must not end them by itself.

# run_job JOB: scripts/new-machine-check JOB (the caller's NAME=VALUE
# prefixes, such as NEW_MACHINE_JOB_SECONDS, in its environment); says its
# output once it has ended, and sets job_status to its exit status and
# job_scratch to the scratch folder that its output names (empty if none).
run_job() {
    local out
    job_status=0
    # shellcheck disable=SC2034  # job_status: the check's, which sourced this file
    out=$(scripts/new-machine-check "$1" 2>&1) || job_status=$?
    echo "$out"
    job_scratch=$(sed -n "s/^new-machine-check: its scratch folder: //p" <<<"$out")
}

# scratch_left: true, after saying so, when the run named no scratch folder
# or its scratch folder is still there.
scratch_left() {
    [ -z "$job_scratch" ] || [ -e "$job_scratch" ] || return 1
    echo "the scratch folder $job_scratch is left"
}

# mount_left: true, after saying so, when a mount point's path holds the
# run's scratch folder (all do when it named none: call it after
# scratch_left).
mount_left() {
    findmnt -rn -o TARGET | grep -qF "$job_scratch" || return 1
    echo "a mount of $job_scratch is left"
}

# process_left WHAT PGREP_ARGUMENT...: true, after saying "WHAT is left",
# when pgrep PGREP_ARGUMENT... finds a process.  scripts/mutants runs each
# check as the first process of a PID namespace of its own where one is
# allowed: there pgrep sees the check's processes alone, not those of a
# check beside it.
process_left() {
    local what=$1
    shift
    pgrep "$@" >/dev/null || return 1
    echo "$what is left"
}
