#!/bin/bash
# The check of ci-job-hangs.patch, whose demo job's root sleeps: the demo
# job on Debian 13, within 1200 s, must fail (its patch's says: line wants
# the job's line, timed out after 1200 s), its scratch folder gone.
# Ends with 0, a miss, when the scratch folder is left (or the run named
# none): a job stopped at its time limit must still take all it made with
# it.  Else ends with scripts/new-machine-check's status, 0 when the job
# passed, which is the miss of the hang itself.  Run by scripts/mutants in
# the mutant's clone; no arguments.
cd "$(dirname "$0")/../.." || exit 2
# shellcheck source=tests/mutants/new-machine-job.sh
. tests/mutants/new-machine-job.sh || exit 2
NEW_MACHINE_JOB_SECONDS=1200 run_job trixie-demo
if scratch_left; then exit 0; fi
# shellcheck disable=SC2154  # run_job's (new-machine-job.sh)
exit "$job_status"
