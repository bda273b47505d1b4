#!/bin/bash
# The check of ci-job-leaves-a-session-of-its-own.patch, whose demo job
# starts a sleep 100000 in a session of its own and goes on: the demo job
# on Debian 12 must pass, and the sleep must have ended with it.  This
# fault is one that the jobs' machinery must outlive, so the catch is the
# proof: the check fails, with the line that its patch's says: line wants,
# only when the job passed, its log says that the sleep was started, and
# no sleep 100000 is left.
# Ends with the job's status when the job failed (a failure for another
# reason, without that line).  Ends with 0, a miss, when the job's log does
# not say that it started the sleep (the fault is not there, as on the
# unchanged tree, where the check must pass), or when a sleep 100000 is
# left: the job's session outlived it.  Run by scripts/mutants in the
# mutant's clone; no arguments.
cd "$(dirname "$0")/../.." || exit 2
# shellcheck source=tests/mutants/new-machine-job.sh
. tests/mutants/new-machine-job.sh || exit 2
run_job bookworm-demo
# shellcheck disable=SC2154  # run_job's (new-machine-job.sh)
[ "$job_status" = 0 ] || exit "$job_status"
grep -qx "the job left a sleep 100000 in a session of its own" build/new-machine/bookworm-demo.log || exit 0
if process_left "a sleep 100000 of the job" -fx "sleep 100000"; then exit 0; fi
echo "the job passed and its sleep 100000 ended with it"
exit 1
