# shellcheck shell=bash
# Sourced by the new-machine check, its job runner and .ci/run: the table of
# jobs, scripts/new-machine/jobs, read.

jobs_table=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/jobs

# table_jobs: every job, a name a line, in the table's order.
table_jobs() {
    awk '!/^#/ && NF && $1 != "coverage:" { print $1 }' "$jobs_table"
}

# table_field JOB FIELD: the job's run, needs, seconds or ci; fails, saying
# nothing, for a job that is not in the table.
table_field() {
    awk -v job="$1" -v field="$2" '
        BEGIN { n = field == "run" ? 2 : field == "needs" ? 3 : field == "seconds" ? 4 : field == "ci" ? 5 : 0 }
        !/^#/ && NF && $1 == job { print $n; found = 1; exit }
        END { exit !found || !n }' "$jobs_table"
}

# ci_jobs: the jobs that CI runs, in the table's order.
ci_jobs() {
    awk '!/^#/ && NF && $1 != "coverage:" && $5 != "-" { print $1 }' "$jobs_table"
}

# ci_uncovered JOB...: each property of the table's coverage line that none
# of the JOBs proves, a line each; nothing when the JOBs prove them all.
ci_uncovered() {
    awk -v jobs=" $* " '
        $1 == "coverage:" { for (k = 2; k <= NF; k++) want[$k] = 1; next }
        !/^#/ && NF && index(jobs, " " $1 " ") { n = split($5, p, ","); for (k = 1; k <= n; k++) proved[p[k]] = 1 }
        END { for (w in want) if (!(w in proved)) print w }' "$jobs_table" | sort
}
