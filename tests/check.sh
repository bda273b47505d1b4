# shellcheck shell=bash
# Sourced by the shell tests that count their checks.
# check NAME WHAT COMMAND...: runs COMMAND and counts it; when it fails,
# says "FAIL NAME: WHAT", WHAT telling what was got.
# checked: the counts, and status 0 only when no check failed.
passed=0
failed=0
check() {
    local name=$1 what=$2
    shift 2
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name: $what"; fi
}
checked() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
