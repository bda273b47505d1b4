# shellcheck shell=bash
# RELEASE-test, in its root: scripts/test passes, with no skip but those
# that check-skips allows for the release's FLTK series (FLTK, 1.3 or 1.4),
# and the preview links it.  The reader is fuzzed for 10 s rather
# than 45: the root proves that the fuzzer installs, builds and runs, and
# the CI machine fuzzes for the whole time.
status=0
FUZZ_SECONDS=10 scripts/test || status=$?
sed 's/^/summary: /' build/test-summary.txt
[ "$status" = 0 ] || fail "scripts/test ended with $status"
. scripts/suite.sh
summary_counts_no_failure build/test-summary.txt ||
    fail "scripts/test ended with 0, but its summary counts a failure"
echo "summary: fontconfig's cache: $(find /var/cache/fontconfig -name '*.cache-*' | wc -l) files in /var/cache/fontconfig"
! grep -n 'Fontconfig error' build/ctest.log build/asan/ctest.log || fail 'fontconfig complained'
links_fltk build/preview/preview_module
scripts/new-machine/check-skips "fltk$FLTK" <build/test-skips.txt >/tmp/skips ||
    { sed 's/^/summary: /' /tmp/skips; fail 'a test skipped that the release may not skip'; }
sed 's/^/summary: /' /tmp/skips
