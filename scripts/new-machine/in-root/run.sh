#!/bin/bash
# run.sh SCRIPT: a job's script of this folder, run in a new root of the
# new-machine check (in_new_root, scripts/new-machine/lib.sh) from the
# project's clone, with -e, -u and pipefail, and a function fail WHY, which
# says "FAILED: WHY" and ends it with 1, for the steps that say their own
# status, and links_fltk.  SCRIPT takes its parameters from the environment.  The last
# line says that SCRIPT ran to its end: an exit before it, even with 0,
# fails the job.
set -euo pipefail
cd "$(dirname "$0")/../../.."
fail() {
    echo "FAILED: $*"
    exit 1
}
# links_fltk PROGRAM: fails unless PROGRAM links FLTK $FLTK (1.3 or 1.4, the
# series of the release's builds).
links_fltk() {
    ldd "$1" | grep -F "libfltk.so.$FLTK" || fail "$1 does not link FLTK $FLTK"
}
# The job's cores and the run's speed factor (run_cores, scaled).
. scripts/speed.sh
# shellcheck source=/dev/null
. "scripts/new-machine/in-root/$1"
echo "--- the script in the root ran to its end"
