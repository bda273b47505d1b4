# shellcheck shell=bash
# Sourced by scripts/test, scripts/stress, the new-machine check and
# .ci/run: what a run may take of this machine.  Its speed factor, the one
# multiplier of every time limit that is a scaled figure rather than a hang
# detector: each such limit is written as the seconds that a quick, quiet
# machine needs with room to spare, and multiplied by SPRITE_TIME_FACTOR, as
# the time-out multipliers of other test runners are.  And its cores: how
# many compiles and tests a run starts at once, SPRITE_CORES, which a run
# that shares the machine with others is given as its part.

# The milliseconds that speed_workload takes on a quick machine (200 starts
# of a program and a loop of 10 million additions: about 260 ms on a 2026
# server core, quiet).
speed_reference_ms=300

# speed_workload: what the suite does most, a little of it: starting
# programs (fork, exec, page faults) and plain computation.
speed_workload() {
    local _
    for _ in $(seq 200); do /bin/true; done
    awk 'BEGIN { for (i = 0; i < 10000000; i++) s += i }'
}

# speed_factor: sets and exports SPRITE_TIME_FACTOR, unless it is set
# already (a whole number of at least 1, say for a machine known to be
# slow): how many times longer than on a quick machine speed_workload
# takes here, rounded up, at least 1.  Measured once, at the start of a run,
# and passed on to all that the run starts; says the factor and where it
# came from.  Fails on a SPRITE_TIME_FACTOR that is no such number.
speed_factor() {
    local start ms
    if [ -n "${SPRITE_TIME_FACTOR:-}" ]; then
        [[ $SPRITE_TIME_FACTOR =~ ^[1-9][0-9]*$ ]] || {
            echo "SPRITE_TIME_FACTOR must be a whole number of at least 1, not \"$SPRITE_TIME_FACTOR\""
            return 1
        }
        echo "speed factor: $SPRITE_TIME_FACTOR (SPRITE_TIME_FACTOR), the multiplier of the time limits"
    else
        start=$(date +%s%N)
        speed_workload
        ms=$((($(date +%s%N) - start) / 1000000))
        SPRITE_TIME_FACTOR=$(((ms + speed_reference_ms - 1) / speed_reference_ms))
        [ "$SPRITE_TIME_FACTOR" -ge 1 ] || SPRITE_TIME_FACTOR=1
        echo "speed factor: $SPRITE_TIME_FACTOR ($ms ms for what takes a quick machine $speed_reference_ms), the multiplier of the time limits; SPRITE_TIME_FACTOR=N sets it"
    fi
    export SPRITE_TIME_FACTOR
}

# scaled SECONDS: SECONDS times the speed factor (1 where none is set).
scaled() {
    echo $(($1 * ${SPRITE_TIME_FACTOR:-1}))
}

# cpu_seconds TIMES: "TOTAL USER SYSTEM", the whole CPU seconds that a
# shell's children took, from what bash's times printed into the file TIMES
# (its second line, "XmY.Zs XmY.Zs").  times is run with its output to a
# file, not in a pipe or $(...): there it would speak of a subshell, which
# has waited for nothing.
cpu_seconds() {
    awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, "m"); s[i] = t[1] * 60 + t[2] }
                   printf "%.0f %.0f %.0f\n", s[1] + s[2], s[1], s[2] }' "$1"
}

# core_shares CORES JOBS: "SUITE CHECK", how .ci/run shares CORES out
# between the suite, one part, and the new-machine check's JOBS, a part
# each, which the check shares among them: CORES / (JOBS + 1) for the
# suite and the rest for the check, one at the least each.
core_shares() {
    local suite=$(($1 / ($2 + 1))) check
    [ "$suite" -ge 1 ] || suite=1
    check=$(($1 - suite))
    [ "$check" -ge 1 ] || check=1
    echo "$suite $check"
}

# run_cores: how many compiles and tests this run starts at once:
# SPRITE_CORES where it is set (the part of the machine that a run beside
# others is given), else every core.
run_cores() {
    echo "${SPRITE_CORES:-$(nproc)}"
}
