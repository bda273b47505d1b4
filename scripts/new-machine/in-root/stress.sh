# shellcheck shell=bash
# RELEASE-stress, in its root: the display tests 20 times in each build,
# under load, and scripts/stress's line of each build counts the tests that
# ran, none failed.
out=$(mktemp)
status=0
scripts/stress 20 | tee "$out" || status=$?
[ "$status" = 0 ] || fail "scripts/stress ended with $status"
for build in sanitized plain; do
    line=$(grep -E "^stress: $build: [1-9][0-9]* passed, 0 failed, [0-9]+ skipped, of [0-9]+ " "$out") ||
        fail "scripts/stress counted no passed display test in the $build build, or a failure"
    echo "summary: $line"
done
