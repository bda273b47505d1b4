# shellcheck shell=bash
# Sourced by scripts/test, scripts/stress and CI's scripts (ctest_counts,
# summary_counts_no_failure): what the test suite needs, and
# its two builds, with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan/) and plain (build/).

# need_test_tools: installs what the builds and the tests need, in one
# go, so that a user who must have them installed as root is given one
# command for all: the package's build dependencies among them (the
# package test builds it).
need_test_tools() {
    local wayland=()
    # With FLTK 1.4 the tests that draw run as a Wayland client too: sway's
    # headless compositor, grim for screenshots, wtype for keys, jq to read
    # sway's answers, and a decoration plugin, which a desktop has and without
    # which libdecor complains on standard error.
    [ "$(scripts/need --fltk)" != libfltk1.4-dev ] ||
        wayland=(sway grim wtype jq libdecor-0-plugin-1-cairo)
    # fontconfig: its package makes the system's font cache (a new minimal
    # root has only the library, no cache folder, and the first FLTK
    # programs, started many at once, race to make one, now and then with
    # "Fontconfig error: No writable cache directories" on standard error).
    # git, gpg and its agent, and xz: the release test makes a signed tag
    # and tarball; shellcheck, which reads the scripts; dctrl-tools, whose
    # grep-dctrl reads debian/tests/control for the package test; pasmo,
    # which the listing's tests assemble with (CMake looks for it);
    # x11-apps' xwd and netpbm, with which the demo saves its pictures and
    # its test and the corner's read them; and what each machine's run takes
    # (scripts/machines/).
    # shellcheck disable=SC2046  # the machines' packages, a word each
    scripts/need --build-deps . build-essential cmake libgtest-dev pasmo fontconfig \
        @fltk xvfb xdotool x11-utils valgrind clang libclang-rt-dev \
        groff-base dpkg-dev debhelper file lintian x11-apps netpbm \
        git gpg gpg-agent xz-utils shellcheck dctrl-tools "${wayland[@]}" \
        $(. scripts/machine.sh && machine_run_packages)
}

# run_step FUNCTION ARGUMENT...: a step of this file, run from the project's
# folder by bash with -e, -u and pipefail, as the first process of a
# namespace of its own (waited, scripts/stop.sh, which the caller has
# loaded, with stop_on_signals' traps).  Returns the step's status.
run_step() {
    waited bash -c 'set -euo pipefail; . scripts/suite.sh; "$@"' step "$@"
}

# The speed factor and the cores (scaled, run_cores).
. "$(dirname "${BASH_SOURCE[0]}")/speed.sh"

# The steps of scripts/test, each run by bash -e in a namespace of its own.
# A step forgets what an earlier run of it left (its test list, ctest's
# output and ctest's own log of the run, which the skips are read from), so
# that a build that fails cannot be counted by the tests of the one before.
# The tests of scripts run in the plain build only: all but memcheck and the
# machines' work from the sources, not from the build they are run in;
# memcheck's valgrind does not run a sanitized program, and the machines'
# draw the listings of asm_module, whose every path the sanitized build's
# GoogleTest cases run.  preview_end_to_end runs in both: it shows the
# sanitized preview_module on a real display.
plain_only="^(memcheck|manual_pages_install_and_package|need|release|screen_corner|pipe_readers|demo_endings_[a-z]+|script_endings_[a-z_]+|new_machine_roots|shellcheck|reports|$(
    . "$(dirname "${BASH_SOURCE[0]}")/machine.sh" && machines | paste -s -d '|'))\$"

fuzz_step() {  # fuzz_step SECONDS
    rm -f build/fuzz-summary.txt
    scripts/fuzz "$1" | tee build/fuzz-summary.txt
}

# forget_run BUILD_DIR: what an earlier run of a step left there.
forget_run() {
    rm -f "$1/ctest-list.txt" "$1/ctest.log" "$1/Testing/Temporary/LastTest.log"
}

# Each test within 300 s on a quick machine: a scaled figure (scaled,
# scripts/speed.sh).  A test that meets it is stopped by ctest, and what it
# left in its temporary folder is removed (report_run).
sanitized_step() {
    forget_run build/asan
    echo "building with the sanitizers in build/asan"
    build_sanitized
    ctest_sanitized -N -E "$plain_only" >build/asan/ctest-list.txt
    ctest_sanitized --output-on-failure --timeout "$(scaled 300)" -j"$(run_cores)" -E "$plain_only" |
        tee build/asan/ctest.log | shorter
}

plain_step() {
    forget_run build
    echo "building in build"
    build_plain
    ctest_plain -N >build/ctest-list.txt
    ctest_plain --output-on-failure --timeout "$(scaled 300)" -j"$(run_cores)" | tee build/ctest.log | shorter
}

build_sanitized() {
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S . -B build/asan -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-O1 -g $sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" >/dev/null
    cmake --build build/asan -j"$(run_cores)"
}

build_plain() {
    cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
    cmake --build build -j"$(run_cores)"
}

# ctest_sanitized ARGUMENT...: ctest in build/asan.  The tests preload a
# small library into asm_module, ahead of the sanitizer runtime; the X and
# font libraries under FLTK keep memory until exit (tests/lsan.supp).
ctest_sanitized() {
    (cd build/asan &&
        ASAN_OPTIONS=verify_asan_link_order=0 \
        LSAN_OPTIONS=suppressions=$PWD/../../tests/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1 \
        ctest "$@")
}

# ctest_plain ARGUMENT...: ctest in build/.
ctest_plain() {
    (cd build && ctest "$@")
}

# skipped BUILD_DIR: each test of the last ctest run there that was skipped,
# a line "NAME: REASON" each; none where no tests ran.
skipped() {
    [ -f "$1/Testing/Temporary/LastTest.log" ] || return 0
    awk '/^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); sub(/  #.*/, ""); name = $0 }
         / Skipped$/ { getline why; print name ": " why }
         /^skipped: / { sub(/^skipped: /, ""); print name ": " $0 }' \
        "$1/Testing/Temporary/LastTest.log"
}

# shorter: ctest's output, shorter: no "Start" line for each test (its line
# of result follows), no line for a skipped test, nor ctest's closing list
# of them (scripts/test names each once, by reason, after both builds), a
# parameterised case without its "# GetParam() = ..." (its name ends with
# the same), and no run of dots between a test's name and its result.
shorter() {
    sed -u -E '/^ +Start +[0-9]+: /d; /\*\*\*Skipped +[0-9.]+ sec$/d
        /^The following tests did not run:$/,/^$/d; s/  # GetParam\(\) = [^ ]*//; s/ [.]{2,}/ /'
}

# skipped_by_reason SKIPS: the skipped tests of SKIPS (lines "BUILD<tab>NAME:
# REASON") by reason, each test named once with the builds that skipped it.
skipped_by_reason() {
    awk -F '\t' '{ i = index($2, ": "); name = substr($2, 1, i - 1); why = substr($2, i + 2)
                   if ((why, name) in builds) { builds[why, name] = builds[why, name] " and " $1; next }
                   if (!(why in count)) reasons[++r] = why
                   order[why] = order[why] SUBSEP name; count[why]++; builds[why, name] = $1 }
         END { for (k = 1; k <= r; k++) {
                   why = reasons[k]
                   printf "  %s (%d %s):\n", why, count[why], count[why] == 1 ? "test" : "tests"
                   n = split(substr(order[why], 2), names, SUBSEP)
                   for (m = 1; m <= n; m++) printf "    %s (%s)\n", names[m], builds[why, names[m]]
               } }' "$1"
}

# skip_places: the places of scripts/new-machine/check-skips that this run
# is: fltk1.3 where FLTK 1.3 is the development package installed, nonroot
# where the suite runs as a user who is not root.
skip_places() {
    local where=()
    if dpkg-query -W -f='${Status}' libfltk1.3-dev 2>/dev/null | grep -q 'install ok installed'; then
        where+=(fltk1.3)
    fi
    [ "$(id -u)" = 0 ] || where+=(nonroot)
    echo "${where[*]}"
}

# release_name: this machine's release, as os-release names it.
release_name() {
    # shellcheck disable=SC1091
    (. /etc/os-release && echo "${PRETTY_NAME:-$ID}")
}

# The suite's builds, "NAME:FOLDER" each, in the order that scripts/test
# runs them.
suite_builds=("sanitizer build:build/asan" "plain build:build")

# report_run SCRATCH: what scripts/test says once its steps have run, from
# what they left in the current folder (build/fuzz-summary.txt, and each
# build's ctest list, output and log).  First a line "FAIL scripts/test:
# ..." for each fault of the run itself: something left in SCRATCH, the
# suite's temporary folder; a build that ran fewer tests than it lists;
# skips read for a build that are not as many as ctest says it skipped
# there; a skip that this machine may not make.  Then the skipped tests by
# reason, and the summary: each build's counts from its own log, the skips
# that this machine allows, the faults again, and the closing line.  Keeps
# the summary in build/test-summary.txt and the skips, a line "NAME:
# REASON" each, in build/test-skips.txt, and the faults' lines in the array
# run_faults.  Run under set -e, so that a step of its own that fails (a
# summary that cannot be written) ends the caller.
report_run() {
    local build dir left said read_here said_here places skips_said logs=() test
    run_faults=()
    # What a test that met its time limit left in its folder, which ctest's
    # KILL kept it from removing: named after the test (tests/in-scratch,
    # the GoogleTest cases' ScratchDir, each / a _, a Wayland case's without
    # its prefix), removed, so that the test is said once, as timed out.
    for build in "${suite_builds[@]}"; do
        ctest_results "${build#*:}/ctest.log"
    done | awk '$2 == "Timeout" { $1 = $2 = ""; sub(/^ +/, ""); print }' | while read -r test; do
        test=${test#wayland.}
        rm -rf "${1:?}/${test//\//_}".*
    done
    left=$(ls -A "$1")
    [ -z "$left" ] || run_fault "the tests left in the temporary folder: $(tr "\n" " " <<<"$left")"
    # Each build ran every test it was asked to run.
    for build in "${suite_builds[@]}"; do
        dir=${build#*:}
        logs+=("$dir/ctest.log")
        said=$(whole_count "${build%%:*}" "$dir/ctest-list.txt" "$dir/ctest.log") || run_fault "${said#FAIL }"
    done
    for build in "${suite_builds[@]}"; do
        skipped "${build#*:}" | sed "s|^|${build%%:*}\t|"
    done | tee build/test-skips-by-build.txt | cut -f 2- >build/test-skips.txt
    # Each build's skips, as read, are as many as ctest says it skipped there.
    for build in "${suite_builds[@]}"; do
        dir=${build#*:}
        [ -f "$dir/ctest.log" ] || continue  # no tests ran there, as said above
        read_here=$(grep -c "^${build%%:*}	" build/test-skips-by-build.txt || true)
        read -r _ _ said_here <<<"$(ctest_counts "$dir/ctest.log")"
        [ "$read_here" = "$said_here" ] ||
            run_fault "ctest skipped $said_here tests in the ${build%%:*}, but $read_here skips were read for it"
    done
    if [ -s build/test-skips.txt ]; then
        echo "=== skipped tests, by reason"
        skipped_by_reason build/test-skips-by-build.txt
    fi
    # A skip that the table does not allow here fails the run, as it fails CI.
    places=$(skip_places)
    # shellcheck disable=SC2086  # a list of places
    skips_said=$(scripts/new-machine/check-skips $places <build/test-skips-by-build.txt) ||
        run_fault "a test was skipped that this machine may not skip (NOT ALLOWED above)"
    {
        echo "=== summary"
        tail -n 1 build/fuzz-summary.txt
        for build in "${suite_builds[@]}"; do
            counts "${build%%:*} (${build#*:})" "${build#*:}/ctest.log"
        done
        echo "skips that this machine allows ($(release_name)${places:+; places: $places}), from the table that CI applies (scripts/new-machine/check-skips):"
        printf '%s\n' "$skips_said"
        [ ${#run_faults[@]} = 0 ] || printf '%s\n' "${run_faults[@]}"
        costs
        totals "${logs[@]}"
    } >build/test-summary.txt
    cat build/test-summary.txt
}

# run_status STEPS_STATUS: scripts/test's exit status, once report_run has
# run: 1 when a step failed (STEPS_STATUS is not 0) or the run has a fault of
# its own (run_faults), else 0.
run_status() {
    if [ "$1" != 0 ] || [ ${#run_faults[@]} != 0 ]; then echo 1; else echo 0; fi
}

# summary_counts_no_failure SUMMARY: whether the last line of a summary of
# report_run's is "N passed, 0 failed" (", N skipped" may follow): the one
# reader of that line, for CI and the new roots.
summary_counts_no_failure() {
    tail -n 1 "$1" 2>/dev/null | grep -qE '^[0-9]+ passed, 0 failed(, [0-9]+ skipped)?$'
}

# run_fault TEXT: a fault of the run itself, said now and again in the
# summary.
run_fault() {
    echo "FAIL scripts/test: $1"
    run_faults+=("FAIL scripts/test: $1")
}

# ctest_results CTEST_LOG: each test's result in ctest's output CTEST_LOG,
# a line "SECONDS RESULT NAME" each (RESULT Passed, Failed, Timeout, ...; a
# skipped test's Skipped); none where the log is missing.
ctest_results() {
    awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* sec$/ {
             line = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line); secs = $(NF - 1)
             if (!match(line, / [.]*[ *]*(Passed|Failed|Skipped|Not Run|Timeout|Exception|SEGFAULT|Subprocess aborted|Child aborted)/)) next
             result = substr(line, RSTART, RLENGTH); sub(/^ [.]*[ *]*/, "", result)
             name = substr(line, 1, RSTART - 1); sub(/  # GetParam\(\) = .*$/, "", name)
             print secs, result, name }' "$1" 2>/dev/null || true
}

# costs: the run's cost, for its summary: the CPU seconds (user and system)
# of everything this shell has run and waited for, and the five tests of
# the builds that took longest.
costs() {
    local build total user system
    times >build/test-times.txt
    read -r total user system < <(cpu_seconds build/test-times.txt)
    echo "cost: $total CPU seconds, $user user and $system system"
    for build in "${suite_builds[@]}"; do
        ctest_results "${build#*:}/ctest.log" | sed "s|\$| (${build%%:*})|"
    # awk reads to the end, where head would close the pipe early: under
    # pipefail, sort's SIGPIPE would end the run.
    done | sort -rn | awk 'NR <= 5 { t = $1; $1 = $2 = ""; sub(/^ +/, ""); printf "%s%s %.0f s", n++ ? ", " : "the five longest tests: ", $0, t }
                           END { if (n) print "" }'
}

# ctest_counts CTEST_LOG: "TESTS FAILED SKIPPED", the counts of the ctest
# run whose output CTEST_LOG holds: from ctest's closing line ("N% tests
# passed, F tests failed out of TESTS"), at the start of a line, and its
# results marked ***Skipped; nothing where the log is missing or has no
# closing line (ctest did not finish).  The one reader of ctest's counts,
# for scripts/test's summary, scripts/stress and CI's package builds.
ctest_counts() {
    awk '/\*\*\*Skipped/ { s++ }
         /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ { f = $4; t = $NF }
         END { if (t != "") print t, f, s + 0 }' "$1" 2>/dev/null || true
}

# counts WHAT CTEST_LOG: a line of WHAT's passed, failed and skipped tests.
counts() {
    local tests failed skipped
    [ -f "$2" ] || { echo "$1: no tests ran (no ctest log)"; return 0; }
    read -r tests failed skipped <<<"$(ctest_counts "$2")"
    if [ -z "$tests" ]; then
        echo "$1: no ctest summary (it did not finish)"
    else
        echo "$1: $((tests - failed - skipped)) passed, $failed failed, $skipped skipped, of $tests"
    fi
}

# whole_count WHAT LIST CTEST_LOG: whether ctest ran as many tests as its
# list (ctest -N, the same selection) holds; says so when it did not.
whole_count() {
    local listed ran _
    listed=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' "$2" 2>/dev/null)
    read -r ran _ <<<"$(ctest_counts "$3")"
    [ -n "$listed" ] && [ "$listed" = "$ran" ] && return 0
    echo "FAIL $1: ctest ran ${ran:-no} tests of the ${listed:-unknown number} that it lists"
    return 1
}

# totals CTEST_LOG...: the closing line, "N passed, N failed, N skipped", of
# all the logs together; a log without ctest's summary, or none at all,
# counts as a failure.
totals() {
    local log tests failed skipped passed=0 failures=0 skips=0
    for log in "$@"; do
        read -r tests failed skipped <<<"$(ctest_counts "$log")"
        if [ -z "$tests" ]; then
            failures=$((failures + 1))
        else
            passed=$((passed + tests - failed - skipped)) failures=$((failures + failed)) skips=$((skips + skipped))
        fi
    done
    echo "$passed passed, $failures failed, $skips skipped"
}
