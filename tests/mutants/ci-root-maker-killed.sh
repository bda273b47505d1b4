#!/bin/bash
# The check of ci-root-maker-killed.patch, where the mmdebstrap that makes
# a root tarball is killed with -9: the package build job on Debian 13 must
# fail (its patch's says: line wants the root's line, FAILED), its scratch
# folder gone and no mmdebstrap of its run left.
# Ends with 0, a miss, when the scratch folder is left (or the run named
# none) or an mmdebstrap whose command line names the scratch folder still
# runs: a root maker that dies must not leave its half-made root or its
# fellows behind.  Else ends with scripts/new-machine-check's status, 0
# when the job passed over the killed root maker, which is the miss
# itself.  Run by scripts/mutants in the mutant's clone; no arguments.
cd "$(dirname "$0")/../.." || exit 2
# shellcheck source=tests/mutants/new-machine-job.sh
. tests/mutants/new-machine-job.sh || exit 2
run_job trixie-build
# shellcheck disable=SC2154  # job_scratch: run_job's (new-machine-job.sh)
if scratch_left || process_left "an mmdebstrap of the run" -f "mmdebstrap.*${job_scratch##*/}"; then exit 0; fi
# shellcheck disable=SC2154  # run_job's (new-machine-job.sh)
exit "$job_status"
