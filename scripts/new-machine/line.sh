# shellcheck shell=bash
# Sourced by scripts/new-machine/job and scripts/new-machine-check: the
# one writer and the one reader of a job's line in the check's output and
# closing table, which people read.

# job_line NAME SECONDS|- TEXT: the line, NAME padded to 22 columns and the
# seconds to 5, then TEXT (passed, "FAILED (...)" or "not run: ...").
job_line() {
    printf '%-22s %5s s  %s\n' "$1" "$2" "$3"
}

# line_passed FILE: whether the job line in FILE says passed.
line_passed() {
    grep -qE '^[^ ]+ +[0-9]+ s  passed$' "$1" 2>/dev/null
}
