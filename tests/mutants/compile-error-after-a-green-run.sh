#!/bin/bash
# The check of compile-error-after-a-green-run.patch, whose listing writer
# no longer compiles: scripts/test (FUZZ_SECONDS=2) on the commit before
# the fault's, where it must pass, then on the fault's own in the same tree,
# where it must fail with the compiler's error (its patch's says: line) and
# count nothing of the earlier, green build as its own.
# Ends with 0, a miss, when the green run fails (it proves nothing then),
# and when the red run's output has ctest's "100% tests passed" (the
# earlier build's tests run again), a build said to have passed tests, or
# the table of skipped tests (the earlier build's skips counted).  Else
# ends with the red run's status, 0 when it passed, which is the miss
# itself.  Leaves green.log and red.log in the tree.  Run by
# scripts/mutants in the mutant's clone, whose HEAD is the fault's commit
# (on the unchanged tree, its last two commits); no arguments.
cd "$(dirname "$0")/../.." || exit 2

# check: all of it, in a function that bash reads whole before it runs,
# since the checkouts change the tree's files, this one's among them,
# under the bash that reads it.
# shellcheck disable=SC2065  # scripts/test is the suite, not test(1)
check() {
    local s=0
    git checkout -q HEAD~1
    FUZZ_SECONDS=2 scripts/test >green.log 2>&1 || { tail -n 5 green.log; echo "the green run failed"; exit 0; }
    git checkout -q -
    FUZZ_SECONDS=2 scripts/test >red.log 2>&1 || s=$?
    cat red.log
    if grep -q "100% tests passed" red.log; then echo "the earlier build's tests were run again"; exit 0; fi
    if grep -E "^(sanitizer|plain) build \(.*\): [1-9][0-9]* passed" red.log; then echo "a build is said to have passed"; exit 0; fi
    if grep -q "^=== skipped tests, by reason" red.log; then echo "the earlier build's skips were counted"; exit 0; fi
    exit "$s"
}
check
