# shellcheck shell=bash
# RELEASE-stress, in its root: the display tests 20 times in each build,
# under load.
status=0
scripts/stress 20 || status=$?
[ "$status" = 0 ] || fail "scripts/stress ended with $status"
