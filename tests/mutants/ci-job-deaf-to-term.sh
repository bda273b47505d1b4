#!/bin/bash
# The check of ci-job-deaf-to-term.patch, whose demo job ignores TERM and
# hangs: the demo job on Debian 13, within 1200 s, must fail (its patch's
# says: line wants the job's line, timed out after 1200 s) and be stopped
# at that limit with all it started.
# Ends with 0, a miss, when the run leaves its scratch folder (or named
# none), a mount in it, or the job's sleep 100000 running: a job deaf to
# TERM must still be ended whole, KILLed; and when the run took over
# 1260 s, 60 s past the job's limit: the limit must hold for such a job
# too.  Else ends with scripts/new-machine-check's status, 0 when the job
# passed, which is the miss of the hang itself.  Run by scripts/mutants in
# the mutant's clone; no arguments.
cd "$(dirname "$0")/../.." || exit 2
# shellcheck source=tests/mutants/new-machine-job.sh
. tests/mutants/new-machine-job.sh || exit 2
start=$(date +%s)
NEW_MACHINE_JOB_SECONDS=1200 run_job trixie-demo
if scratch_left || mount_left || process_left "the sleep 100000" -fx "sleep 100000"; then exit 0; fi
[ $(($(date +%s) - start)) -le 1260 ] || { echo "it took over 1260 s, 60 s past its limit"; exit 0; }
# shellcheck disable=SC2154  # run_job's (new-machine-job.sh)
exit "$job_status"
