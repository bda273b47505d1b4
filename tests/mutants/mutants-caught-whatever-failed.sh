#!/bin/bash
# The check of mutants-caught-whatever-failed.patch, whose scripts/mutants
# calls a fault caught whatever made its check fail: scripts/mutants on the
# decoy tests/mutants/decoys/unrelated-check.patch, whose check fails on
# its fault for a reason of its own, must say that it FAILED FOR ANOTHER
# REASON.
# Ends with 0, a miss, when scripts/mutants says so (the unchanged
# scripts/mutants does); else with 1, after its output, where the patch's
# says: line looks for the decoy called caught.  Ends with 1 too when the
# decoy cannot be put beside the patches, a failure for another reason.
# Run by scripts/mutants in the mutant's clone; no arguments.
cd "$(dirname "$0")/../.." || exit 2
cp tests/mutants/decoys/unrelated-check.patch tests/mutants/ ||
    { echo "the decoy could not be put in tests/mutants/"; exit 1; }
# scripts/mutants' own status is 1 on the decoy, whichever way it reads it.
out=$(scripts/mutants -j 1 unrelated-check 2>&1)
echo "$out"
if grep -q "^unrelated-check .*FAILED FOR ANOTHER REASON" <<<"$out"; then exit 0; fi
exit 1
