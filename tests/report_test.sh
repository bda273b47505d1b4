#!/bin/bash
# What CI and scripts/test read of a run: scripts/new-machine/check-skips
# lets through only the skips of its table, in the places a job names, and
# the counts of scripts/test's summary (scripts/suite.sh) come out of
# ctest's output as they are, a log that ctest did not finish counting as a
# failure.
# Usage: report_test.sh SOURCE_DIR
set -u
src=$(cd "$1" && pwd)
. "$src/scripts/suite.sh"
. "$src/scripts/stop.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# skips WANT_STATUS LINE PLACE...: check-skips on one skip, in PLACEs.
skips() {
    local want=$1 line=$2 got
    shift 2
    got=$(printf '%s\n' "$line" | "$src/scripts/new-machine/check-skips" "$@")
    local status=$?
    if [ "$status" = "$want" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL check-skips $* on \"$line\": exit status $status, want $want; it said:"
        echo "$got"
    fi
}
fltk13='Scales/PreviewPixels.ThreeByThree/scale_2: FLTK 1.3 draws at scale factor 1 only'
wayland='wayland.Scales/PreviewPixels.ThreeByThree/scale_1: FLTK 1.3 has no Wayland backend'
e2e='preview_end_to_end_wayland_scale_1: FLTK 1.3 has no Wayland backend'
mknod='Cases/ReaderDataPath.RemovesOnlyTheRegularFileThatWasRead/character_device_is_kept: mknod is not permitted here'
needs_root='Cases/ReaderDataPath.RemovesOnlyTheRegularFileThatWasRead/character_device_is_kept: making a device node needs root'
valgrind='memcheck: valgrind is not installed (it is not built for every architecture)'
apt='preview-wayland: SKIP exit status 77 and marked as skippable'
skips 0 "$fltk13" fltk1.3
skips 0 "$wayland" fltk1.3
skips 0 "$e2e" fltk1.3
skips 1 "$fltk13"                          # Debian 13 and unstable: nothing may skip
skips 1 "$wayland" sbuild package-build
skips 1 'Scales/PreviewPixels.ThreeByThree/scale_1: FLTK 1.3 draws at scale factor 1 only' fltk1.3
skips 1 'Scales/PreviewPixels.ThreeByThree/scale_2: some other reason' fltk1.3
skips 0 "$mknod" sbuild package-build
skips 1 "$mknod" package-build             # a root build runs as root
skips 0 "$needs_root" nonroot
skips 1 "$needs_root"                      # root makes the node
skips 1 "$needs_root" sbuild package-build # sbuild's own reason is another
skips 0 "plain build	$needs_root" nonroot  # a line with its build
skips 1 "plain build	$fltk13" nonroot
# Each machine of scripts/machines/: a package build may lack its emulator,
# and nothing else of it; a new root's scripts/test installs it.
mapfile -t machines < <(. "$src/scripts/machine.sh" && machines)
for k in "${!machines[@]}"; do
    m=${machines[$k]}
    emulator=$(. "$src/scripts/machine.sh" && "${m}_emulator")
    other=${machines[$(((k + 1) % ${#machines[@]}))]}
    skips 0 "$m: $emulator is not installed" package-build
    skips 1 "$m: $emulator is not installed"
    skips 1 "$other: $emulator is not installed" package-build
    skips 1 "$m: no ROM in /usr/share/$m" package-build
done
if [ "${#machines[@]}" -ge 2 ]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL machines: ${#machines[@]} in scripts/machines/ (${machines[*]}), want 2 or more"
fi
skips 1 "$valgrind" fltk1.3 sbuild package-build
skips 0 "$valgrind" package-build qemu
skips 0 "$apt" autopkgtest fltk1.3
skips 1 "$apt" autopkgtest fltk1.4
skips 1 "$apt" fltk1.3                     # both places must be named
skips 1 "${machines[0]:-none}: FAIL non-zero exit status 1" autopkgtest fltk1.3
skips 1 'memcheck' qemu                    # no reason given
skips 0 '' fltk1.3                         # no skip at all

# The tests left out of a package build, one list
# (tests/not-in-package-build): debian/rules gives ctest exactly its lines,
# joined, each the start of a name, in one word that the shell of
# dh_auto_test keeps whole, and memcheck too with DEB_BUILD_OPTIONS=nomemcheck;
# CI's table allows them where a package build left them out, and no
# comment of the list.  (The build options of a package build that runs
# this are not the ones asked about.)
list=$src/tests/not-in-package-build
# left_out_by_rules [OPTION]: NOT_IN_PACKAGE_BUILD, with DEB_BUILD_OPTIONS
# OPTION, by a make of its own (not a sub-make of the package build's, which
# would say the folders it enters).
left_out_by_rules() {
    (cd "$src" && env -u DEB_BUILD_PROFILES -u MAKEFLAGS -u MFLAGS -u MAKELEVEL DEB_BUILD_OPTIONS="${1:-}" \
        make -s --no-print-directory -f debian/rules --eval 'print-left-out: ; @echo "$(NOT_IN_PACKAGE_BUILD)"' print-left-out)
}
rules=$(left_out_by_rules)
want="^($(grep -v -e '^#' -e '^$' "$list" | paste -s -d '|'))"
left_out() {  # left_out WHAT COMMAND...: COMMAND holds of debian/rules's value
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL debian/rules: NOT_IN_PACKAGE_BUILD is \"$rules\", want \"$want\": $what"
    fi
}
# Each line as a name, "wayland[.]" as "wayland.", with more after it.
mapfile -t names < <(grep -v -e '^#' -e '^$' "$list" | sed 's/[[]\(.\)[]]/\1/g')
left_out "the list's lines, joined" test "$rules" = "$want"
nomemcheck=$(left_out_by_rules nomemcheck)
left_out "with nomemcheck, $nomemcheck, want memcheck too" test "$nomemcheck" = "$want|^memcheck"
left_out "no comment, quote or empty alternative in it" \
    test -z "$(grep -E "[#']|[(|][|)]" <<<"$rules")"
left_out "every line of the list a name it leaves out" \
    test -z "$(printf '%s\n' "${names[@]}" | grep -vE "$rules")"
left_out "it leaves out none of memcheck, preview_end_to_end_x11_scale_1, Cases/ReaderTest.ReadsOrRefuses/smallest" \
    test -z "$(printf '%s\n' memcheck preview_end_to_end_x11_scale_1 Cases/ReaderTest.ReadsOrRefuses/smallest | grep -E "$rules")"
for name in "${names[@]}"; do
    skips 0 "${name}x: not run in a package build" package-build
done
skips 1 "$(grep -m 1 '^#' "$list"): not run in a package build" package-build
skips 1 "memcheck: not run in a package build" package-build

# Every rule of the table, place by place: a skip that it allows passes in
# its places, and fails in every set of places that lacks one of them
# (each other place alone, and none), and with a wrong reason in its own.
places=(fltk1.3 fltk1.4 nonroot sbuild package-build nomemcheck qemu autopkgtest)
while IFS='|' read -r where line; do
    # shellcheck disable=SC2086  # a list of places
    skips 0 "$line" $where
    for need in $where; do
        rest=()
        # shellcheck disable=SC2086
        for p in $where; do [ "$p" = "$need" ] || rest+=("$p"); done
        for other in "" "${places[@]}"; do
            case " $where " in *" $other "*) [ -n "$other" ] && continue ;; esac
            # shellcheck disable=SC2086
            skips 1 "$line" "${rest[@]}" $other
        done
    done
    # shellcheck disable=SC2086
    skips 1 "${line%%: *}: a reason that no rule gives" $where
done < <(cat <<'EOF'
fltk1.3|wayland.Scales/PreviewPixels.ThreeByThree/scale_1: FLTK 1.3 has no Wayland backend
fltk1.3|preview_end_to_end_wayland_scale_2: FLTK 1.3 has no Wayland backend
fltk1.3|Scales/PreviewPixels.ThreeByThree/scale_1_25: FLTK 1.3 draws at scale factor 1 only
fltk1.3|preview_end_to_end_x11_scale_2: FLTK 1.3 draws at scale factor 1 only
sbuild|Cases/ReaderDataPath.RemovesOnlyTheRegularFileThatWasRead/character_device_is_kept: mknod is not permitted here
nonroot|Cases/ReaderDataPath.RemovesOnlyTheRegularFileThatWasRead/character_device_is_kept: making a device node needs root
package-build|manual_pages_install_and_package: not run in a package build
package-build|demo_endings_shown: not run in a package build
package-build|wayland.Scales/PreviewPixels.ThreeByThree/scale_1: not run in a package build
package-build|preview_end_to_end_wayland_scale_1: not run in a package build
nomemcheck|memcheck: not run in a package build
qemu|memcheck: valgrind is not installed (it is not built for every architecture)
qemu|memcheck: valgrind cannot run ./asm_module here; it says:
autopkgtest fltk1.3|preview-wayland: SKIP exit status 77 and marked as skippable
EOF
    # Each machine's test, where a package build has not its emulator.
    (. "$src/scripts/machine.sh" && for m in $(machines); do
        echo "package-build|$m: $("${m}_emulator") is not installed"
    done))
# A test that a package build must run is not let through as not run.
skips 1 'memcheck: not run in a package build' package-build fltk1.3 sbuild
skips 1 'preview_end_to_end: not run in a package build' package-build fltk1.3 sbuild nomemcheck

# report WHAT WANT COMMAND...: COMMAND prints WANT.
report() {
    local what=$1 want=$2 got
    shift 2
    got=$("$@")
    if [ "$got" = "$want" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $what: got \"$got\", want \"$want\""
    fi
}
cat >"$work/mixed.log" <<'EOF'
1/4 Test #1: Reader.A   Passed    0.01 sec
2/4 Test #2: Reader.B ***Failed    0.01 sec
3/4 Test #3: Preview.C ***Skipped   0.02 sec
4/4 Test #4: Preview.D ***Skipped   0.02 sec

50% tests passed, 1 tests failed out of 4

The following tests did not run:
	  3 - Preview.C (Skipped)
	  4 - Preview.D (Skipped)

The following tests FAILED:
	  2 - Reader.B (Failed)
EOF
cat >"$work/clean.log" <<'EOF'
1/2 Test #1: Reader.A   Passed    0.01 sec
2/2 Test #2: Reader.B   Passed    0.01 sec

100% tests passed, 0 tests failed out of 2
EOF
: >"$work/unfinished.log"
report "counts of a run with a failure and skips" "build: 1 passed, 1 failed, 2 skipped, of 4" \
    counts build "$work/mixed.log"
report "counts of a run that ctest did not finish" "build: no ctest summary (it did not finish)" \
    counts build "$work/unfinished.log"
report "totals of two runs" "3 passed, 1 failed, 2 skipped" totals "$work/mixed.log" "$work/clean.log"
report "totals with a run that ctest did not finish" "2 passed, 1 failed, 0 skipped" \
    totals "$work/clean.log" "$work/unfinished.log"
# A build that failed leaves no ctest log, nor a log of ctest's own.
report "counts of a build that ran no tests" "build: no tests ran (no ctest log)" \
    counts build "$work/no-such.log"
report "totals with a build that ran no tests" "2 passed, 1 failed, 0 skipped" \
    totals "$work/clean.log" "$work/no-such.log"
report "the skips of a build that ran no tests" "" skipped "$work/no-such-build"
report "a build that ran no tests" "FAIL build: ctest ran no tests of the unknown number that it lists" \
    whole_count build "$work/no-such-list.txt" "$work/no-such.log"
report "ctest's lines cut short" " 7/9 Test #7: Cases/ReaderTest.ReadsOrRefuses/smallest    Passed 0.01 sec" \
    shorter <<<' 7/9 Test #7: Cases/ReaderTest.ReadsOrRefuses/smallest  # GetParam() = smallest .......   Passed 0.01 sec'
report "no Start lines" "" shorter <<<'        Start  65: Cases/ReaderDataPath.X/y  # GetParam() = y'
report "no line for a skipped test" "" shorter <<<'106/175 Test #121: Scales/PreviewPixels.ThreeByThree/scale_2 ........***Skipped   0.05 sec'
report "no closing list of skipped tests" "100% tests passed" \
    shorter <<<$'The following tests did not run:\n\t121 - Scales/PreviewPixels.ThreeByThree/scale_2 (Skipped)\n\n100% tests passed'
# A line through the filter arrives while its input is still open, as
# ctest's lines must on a terminal: the writer waits, up to 30 s (a hang
# detector: a filter that holds the line back holds it until its input
# ends), for the reader to have read it before it ends.
{
    echo '1/2 Test #1: Reader.A .......   Passed    0.01 sec'
    arrived="not within 30 s, while its input was open"
    for _ in $(seq 300); do
        [ -e "$work/line-read" ] && { arrived="while its input was open"; break; }
        sleep 0.1
    done
    echo "$arrived" >"$work/arrived"
} | shorter | { read -r _ && touch "$work/line-read"; cat >/dev/null; }
report "when a line through the filter arrives" "while its input was open" cat "$work/arrived"
printf 'sanitizer build\ta: R1\nplain build\ta: R1\nplain build\tb: R2\n' >"$work/by-build.txt"
report "each skipped test named once, by reason" "$(printf '  R1 (1 test):\n    a (sanitizer build and plain build)\n  R2 (1 test):\n    b (plain build)')" \
    skipped_by_reason "$work/by-build.txt"
report "a run of every listed test" "" whole_count build <(echo 'Total Tests: 2') "$work/clean.log"
report "a run of fewer tests than listed" "FAIL build: ctest ran 2 tests of the 4 that it lists" \
    whole_count build <(echo 'Total Tests: 4') "$work/clean.log"

# ctest's counts, "TESTS FAILED SKIPPED", as scripts/test, stress and CI's
# package builds read them: from the closing line at a line's start (a
# test's own output, which a package build's verbose ctest prefixes with
# the test's number, is not read), none where ctest did not finish.
cat >"$work/verbose.log" <<'EOF'
1: Test command: /usr/bin/true
1: 100% tests passed, 0 tests failed out of 9
1/3 Test #1: Reader.A ...........   Passed    0.01 sec
2/3 Test #2: Preview.B ...........***Skipped   0.01 sec
3/3 Test #3: Preview.C ...........***Failed    0.01 sec

67% tests passed, 1 tests failed out of 3
EOF
head -n 4 "$work/verbose.log" >"$work/cut.log"  # ctest cut short
printf '1/1 Test #1: Reader.A   Passed    0.01 sec\n\n100%% tests passed, 0 tests failed out of 1\n' >"$work/one.log"
printf '100%% tests passed, 0 tests failed out of 0\n' >"$work/none.log"
for case in "clean.log:2 0 0" "mixed.log:4 1 2" "verbose.log:3 1 1" "one.log:1 0 0" "none.log:0 0 0" \
    "unfinished.log:" "cut.log:" "no-such.log:"; do
    report "ctest's counts in ${case%%:*}" "${case#*:}" ctest_counts "$work/${case%%:*}"
done
# A package build's suite passed only where ctest ran tests and none failed.
(
    # shellcheck disable=SC2034  # lib.sh's, read by its functions
    TOP=$src WORK=$work LOGS=$work
    . "$src/scripts/new-machine/lib.sh"
    for fixture in clean mixed verbose unfinished cut none; do
        status=0
        suite_passed "$work/$fixture.log" >"$work/passed-$fixture.out" 2>&1 || status=$?
        echo "$status" >>"$work/passed-$fixture.out"
    done
)
for case in "clean:0" \
    "mixed:the build's test suite did not pass: 1 of its 4 tests failed|1" \
    "verbose:the build's test suite did not pass: 1 of its 3 tests failed|1" \
    "unfinished:the build's test suite did not pass: no ctest summary in its log|1" \
    "cut:the build's test suite did not pass: no ctest summary in its log|1" \
    "none:the build's test suite did not pass: 0 of its 0 tests failed|1"; do
    report "a package build's suite in ${case%%:*}.log" "$(tr '|' '\n' <<<"${case#*:}")" cat "$work/passed-${case%%:*}.out"
done

# scripts/test's steps, run by bash with -e and pipefail: a step whose
# command fails halfway, or whose pipeline fails before its end, fails.
steps() {  # steps COMMANDS: the status of run_step over eval COMMANDS
    local status=0
    (cd "$src" && run_step eval "$1") >/dev/null 2>&1 || status=$?
    echo "$status"
}
report "a step that ends well" 0 steps 'true'
report "a step whose command fails halfway" 1 steps 'false; true'
report "a step whose pipeline fails before its end" 1 steps 'false | true; true'
report "a step that uses a variable it never set" 1 steps 'echo "$never_set"; true'

# scripts/test's report over two builds' logs, in a folder of its own: each
# build's line counts that build's own log, and a build whose skips, as
# read from ctest's own log, are fewer than ctest said is a fault, as is a
# file left in the suite's temporary folder.
# fake_build DIR NOTED RESULT...: DIR as a build where ctest ran a test of
# each RESULT (Passed, Failed or Skipped): its list, its output, and its own
# log, which notes the reason of the first NOTED skips only.
fake_build() {
    local dir=$1 noted=$2 total k=0 failed=0 result
    shift 2
    total=$#
    mkdir -p "$dir/Testing/Temporary"
    echo "Total Tests: $total" >"$dir/ctest-list.txt"
    : >"$dir/Testing/Temporary/LastTest.log"
    for result in "$@"; do
        k=$((k + 1))
        case $result in
        Passed) echo "$k/$total Test #$k: T.$k   Passed    0.01 sec" ;;
        *) echo "$k/$total Test #$k: T.$k ***$result    0.01 sec" ;;
        esac
        [ "$result" != Failed ] || failed=$((failed + 1))
        if [ "$result" = Skipped ] && [ "$noted" -gt 0 ]; then
            printf '%d/%d Testing: T.%d\nskipped: a reason\n' "$k" "$total" "$k" >>"$dir/Testing/Temporary/LastTest.log"
            noted=$((noted - 1))
        fi
    done >"$dir/ctest.log"
    printf '\n%d%% tests passed, %d tests failed out of %d\n' $((100 * (total - failed) / total)) "$failed" "$total" \
        >>"$dir/ctest.log"
}
mkdir -p "$work/run/scratch"
ln -s "$src/scripts" "$work/run/scripts"
fake_build "$work/run/build/asan" 1 Passed Failed Skipped
fake_build "$work/run/build" 1 Passed Passed Skipped Skipped
echo "fuzzing: 10 runs, no fault" >"$work/run/build/fuzz-summary.txt"
(cd "$work/run" && report_run scratch) >"$work/report.out" 2>&1
report "the report's line of the sanitizer build, from its own log" \
    "sanitizer build (build/asan): 1 passed, 1 failed, 1 skipped, of 3" grep -F 'sanitizer build (' "$work/report.out"
report "the report's line of the plain build, from its own log" \
    "plain build (build): 2 passed, 0 failed, 2 skipped, of 4" grep -F 'plain build (' "$work/report.out"
report "the report's closing line" "3 passed, 1 failed, 3 skipped" tail -n 1 "$work/report.out"
report "a build with fewer skips read than ctest said" \
    "FAIL scripts/test: ctest skipped 2 tests in the plain build, but 1 skips were read for it" \
    grep -m 1 -F 'ctest skipped' "$work/report.out"
# Each fault said once as found, and again in the summary: with a file left
# in the temporary folder too, all three (no machine allows the skips'
# reason here).
touch "$work/run/scratch/left-behind"
(cd "$work/run" && report_run scratch) >"$work/report.out" 2>&1
report "three faults of the run, in its summary" \
    "$(printf '%s\n' "FAIL scripts/test: the tests left in the temporary folder: left-behind " \
        "FAIL scripts/test: ctest skipped 2 tests in the plain build, but 1 skips were read for it" \
        "FAIL scripts/test: a test was skipped that this machine may not skip (NOT ALLOWED above)")" \
    grep '^FAIL scripts/test: ' "$work/run/build/test-summary.txt"
report "three faults of the run, each said as found and in its summary" 6 grep -c '^FAIL scripts/test: ' "$work/report.out"
rm "$work/run/scratch/left-behind"
fake_build "$work/run/build" 2 Passed Passed Skipped Skipped
touch "$work/run/scratch/left-behind"
(cd "$work/run" && report_run scratch) >"$work/report.out" 2>&1
report "builds whose skips were all read" "" grep -F 'ctest skipped' "$work/report.out"
report "a file left in the suite's temporary folder" \
    "FAIL scripts/test: the tests left in the temporary folder: left-behind " \
    grep -m 1 -F 'temporary folder' "$work/report.out"
# scripts/test's status: 1 over a fault of the run itself, though every
# step passed, as over a step that failed; 0 only with neither.
(cd "$work/run" && report_run scratch >/dev/null 2>&1 && echo "$(run_status 0) $(run_status 1)") >"$work/status.out"
report "scripts/test's status over a fault of the run, after steps that passed and one that failed" "1 1" \
    cat "$work/status.out"
rm "$work/run/scratch/left-behind"
fake_build "$work/run/build/asan" 0 Passed
fake_build "$work/run/build" 0 Passed Passed
(cd "$work/run" && report_run scratch >/dev/null 2>&1 && echo "$(run_status 0) $(run_status 1)") >"$work/status.out"
report "scripts/test's status with no fault of the run, after steps that passed and one that failed" "0 1" \
    cat "$work/status.out"

# Each test's result and time, as ctest prints them: a parameterised case
# without its "# GetParam() = ...", a name with spaces, each result.
cat >"$work/results.log" <<'EOF'
  1/7 Test   #1: Reader.A .................   Passed    0.01 sec
  2/7 Test   #2: Cases/ReaderTest.ReadsOrRefuses/smallest  # GetParam() = smallest .......   Passed    0.02 sec
  3/7 Test   #3: Sizes/Geometry.WindowAndChildren/139 x 8 ........   Passed    0.03 sec
  4/7 Test   #4: msx ..........***Timeout 300.04 sec
  5/7 Test   #5: Preview.C ....***Skipped   0.05 sec
  6/7 Test   #6: Preview.D ....***Exception: SegFault  0.06 sec
  7/7 Test   #7: Preview.E ....***Failed    1.07 sec
        Start   8: Preview.F

71% tests passed, 3 tests failed out of 7
EOF
report "each test's result, time and name" "$(printf '%s\n' '0.01 Passed Reader.A' \
    '0.02 Passed Cases/ReaderTest.ReadsOrRefuses/smallest' '0.03 Passed Sizes/Geometry.WindowAndChildren/139 x 8' \
    '300.04 Timeout msx' '0.05 Skipped Preview.C' '0.06 Exception Preview.D' '1.07 Failed Preview.E')" \
    ctest_results "$work/results.log"
report "no results where ctest left no log" "" ctest_results "$work/no-such.log"

# What a test that met its time limit left in its folder (NAME.XXXXXX,
# tests/in-scratch and ScratchDir) goes, and is not said as a leftover;
# what any other test left still is, a hidden file too.
rm -f "$work/run/scratch/left-behind"
fake_build "$work/run/build" 2 Passed Passed Skipped Skipped
fake_build "$work/run/build/asan" 0 Passed Timeout Passed
mkdir "$work/run/scratch/T.2.aB3dE9" "$work/run/scratch/T.22.aB3dE9" "$work/run/scratch/T.1.xY7zQ2"
touch "$work/run/scratch/T.2.aB3dE9/sprite.txt" "$work/run/scratch/.hidden"
(cd "$work/run" && report_run scratch) >"$work/report.out" 2>&1
report "a timed-out test's folder goes, and another test's leftovers are said" \
    "FAIL scripts/test: the tests left in the temporary folder: .hidden T.1.xY7zQ2 T.22.aB3dE9 " \
    grep -m 1 -F 'temporary folder' "$work/report.out"
report "the folder of the test that timed out is gone" "gone" \
    sh -c 'if [ -e "$1" ]; then echo there; else echo gone; fi' sh "$work/run/scratch/T.2.aB3dE9"
rm -rf "$work/run/scratch/T.22.aB3dE9" "$work/run/scratch/T.1.xY7zQ2" "$work/run/scratch/.hidden"
# A timed-out GoogleTest case's folder, named with each / a _, and a
# Wayland case's, without its prefix.
cat >"$work/run/build/asan/ctest.log" <<'EOF'
1/2 Test #1: Cases/ReaderDataPath.Removes/regular_file/x ....***Timeout 300.01 sec
2/2 Test #2: wayland.Scales/PreviewPixels.ThreeByThree/scale_1 ....***Timeout 300.02 sec

0% tests passed, 2 tests failed out of 2
EOF
mkdir "$work/run/scratch/Cases_ReaderDataPath.Removes_regular_file_x.Qw3rTy" \
    "$work/run/scratch/Scales_PreviewPixels.ThreeByThree_scale_1.Qw3rTy"
(cd "$work/run" && report_run scratch) >"$work/report.out" 2>&1
report "timed-out GoogleTest cases' folders go, a Wayland case's too" "" \
    sh -c 'ls -A "$1"; grep -F "temporary folder" "$2"' sh "$work/run/scratch" "$work/report.out"

# The run's cost in its summary: the five longest tests, longest first,
# with their builds; and the CPU seconds of what the run waited for, a busy
# child's 2 s among them.
fake_build "$work/run/build/asan" 1 Passed Failed Skipped
cat >"$work/run/build/ctest.log" <<'EOF'
1/6 Test #1: a ....   Passed    3.40 sec
2/6 Test #2: b ....   Passed   12.60 sec
3/6 Test #3: c d ..***Failed    7.00 sec
4/6 Test #4: e ....   Passed    0.50 sec
5/6 Test #5: f ....   Passed    9.00 sec
6/6 Test #6: g ....   Passed   11.00 sec

83% tests passed, 1 tests failed out of 6
EOF
(cd "$work/run" && { timeout 2 sh -c 'while :; do :; done'; report_run scratch; }) >"$work/report.out" 2>&1
report "the five longest tests" \
    "the five longest tests: b (plain build) 13 s, g (plain build) 11 s, f (plain build) 9 s, c d (plain build) 7 s, a (plain build) 3 s" \
    grep -F 'longest' "$work/run/build/test-summary.txt"
report "the CPU seconds of all that the run waited for" "cost: 2 CPU seconds" \
    sed -n -E 's/^(cost: [0-9]+ CPU seconds), [0-9]+ user and [0-9]+ system$/\1/p' "$work/run/build/test-summary.txt"

# The five longest of many tests, under scripts/test's set -e and pipefail:
# nothing in the pipeline may end early, which would end the run with 141.
awk 'BEGIN { for (k = 1; k <= 30000; k++) printf "%d/30000 Test #%d: case.%d ....   Passed    %d.%03d sec\n", k, k, k, k / 1000, k % 1000 }' \
    >"$work/run/build/ctest.log"
report "the five longest of 30000 tests, under set -e and pipefail" \
    "0 the five longest tests: case.30000 (plain build) 30 s, case.29999 (plain build) 30 s, case.29998 (plain build) 30 s, case.29997 (plain build) 30 s, case.29996 (plain build) 30 s" \
    bash -euo pipefail -c 'cd "$1"; . scripts/suite.sh; suite_builds=("plain build:build"); out=$(costs | tail -n 1); echo "$? $out"' sh "$work/run"

# tests/in-scratch: the test in a folder of its own named after it, its
# status, the folder gone once empty and kept when not.
mkdir "$work/tmp"
report "in-scratch: the test's TMPDIR and its status" "$work/tmp/need. 3" \
    sh -c 'TMPDIR=$1 "$2/tests/in-scratch" need sh -c "printf \"%s \" \"\${TMPDIR%??????}\"; exit 3"; echo "$?"' sh "$work/tmp" "$src"
report "in-scratch: the empty folder gone" "" ls -A "$work/tmp"
TMPDIR=$work/tmp "$src/tests/in-scratch" need sh -c 'touch "$TMPDIR/left"'
report "in-scratch: a folder with a leftover kept" "need.XXXXXX/left" \
    sh -c 'cd "$1" && ls -d need.*/* | sed "s/[.]....../.XXXXXX/"' sh "$work/tmp"

# The speed factor: set by SPRITE_TIME_FACTOR, a whole number of at least
# 1, or measured, the workload's time over a quick machine's, rounded up;
# scaled multiplies by it.
factor() {  # factor VALUE|unset: speed_factor's status, SPRITE_TIME_FACTOR and scaled 300
    local status=0
    if [ "$1" = unset ]; then unset SPRITE_TIME_FACTOR; else SPRITE_TIME_FACTOR=$1; fi
    speed_factor >/dev/null || status=$?
    [ "$status" != 0 ] || echo "$status $SPRITE_TIME_FACTOR $(scaled 300)"
    [ "$status" = 0 ] || echo "$status"
}
report "SPRITE_TIME_FACTOR=3" "0 3 900" factor 3
report "SPRITE_TIME_FACTOR=1" "0 1 300" factor 1
for bad in 0 1.5 -2 x; do
    report "SPRITE_TIME_FACTOR=$bad refused" "1" factor "$bad"
done
report "the factor measured on a machine as quick as the reference" "0 1 300" \
    bash -c '. "$1/scripts/speed.sh"; speed_workload() { sleep 0.1; }; unset SPRITE_TIME_FACTOR; speed_factor >/dev/null
             echo "$? $SPRITE_TIME_FACTOR $(scaled 300)"' sh "$src"
report "the factor measured on a machine 2.3 times as slow as the reference, exported" "0 3 3" \
    bash -c '. "$1/scripts/speed.sh"; speed_workload() { sleep 0.7; }; unset SPRITE_TIME_FACTOR; speed_factor >/dev/null
             echo "$? $SPRITE_TIME_FACTOR $(bash -c "echo \$SPRITE_TIME_FACTOR")"' sh "$src"
report "scaled with no factor set" "300" env -u SPRITE_TIME_FACTOR bash -c '. "$1/scripts/speed.sh"; scaled 300' sh "$src"
report "what speed_factor says" "speed factor: 4 (SPRITE_TIME_FACTOR), the multiplier of the time limits" \
    env SPRITE_TIME_FACTOR=4 bash -c '. "$1/scripts/speed.sh"; speed_factor' sh "$src"
# The tests that the sanitizer build leaves out, as tests/CMakeLists.txt
# names them, and some that it runs.
for test in memcheck manual_pages_install_and_package need release screen_corner pipe_readers \
    demo_endings_drawn demo_endings_refusals demo_endings_shown script_endings_demo script_endings_demo_machines \
    script_endings_demo_no_namespace script_endings_test script_endings_others new_machine_roots shellcheck reports \
    gamegear msx spectrum; do
    # shellcheck disable=SC2154  # scripts/suite.sh's
    report "$test in the plain build only" "$test" grep -E "$plain_only" <<<"$test"
done
for test in preview_end_to_end preview_end_to_end_x11_scale_2 Reader.A Cases/AsmModuleFault.EndsWithStatusOneAndItsMessage/no_argument \
    wayland.Scales/PreviewPixels.ThreeByThree/scale_1 msx_other; do
    report "$test in both builds" "" grep -E "$plain_only" <<<"$test"
done
for shares in "15 11 1 14" "2 11 1 1" "24 5 4 20" "1 1 1 1" "12 2 4 8"; do
    read -r cores jobs want <<<"$shares"
    report "CI's $cores cores shared out, the suite's and the check's for $jobs jobs" "$want" core_shares "$cores" "$jobs"
done
report "the CPU seconds in what times printed: total, user and system" "67 63 4" \
    cpu_seconds <(printf '0m0.010s 0m0.002s\n1m2.600s 0m4.400s\n')
report "the cores a run takes: SPRITE_CORES, or every core" "3 $(nproc)" \
    bash -c '. "$1/scripts/speed.sh"; echo "$(SPRITE_CORES=3 run_cores) $(unset SPRITE_CORES; run_cores)"' sh "$src"
unset SPRITE_TIME_FACTOR

# A package build's log: the tests it has (debian/rules lists them) but did
# not run come out as skips "not run in a package build".
(
    # shellcheck disable=SC2034  # lib.sh's, read by its functions
    TOP=$src WORK=$work LOGS=$work
    . "$src/scripts/new-machine/lib.sh"
    cat >"$work/package.log" <<'EOF'
--- every test of this build (ctest -N):
  Test   #1: Reader.A
  Test   #2: Cases/ReaderTest.ReadsOrRefuses/smallest  # GetParam() = smallest
  Test   #3: manual_pages_install_and_package

Total Tests: 3
1/2 Test #1: Reader.A ...........   Passed    0.01 sec
2/2 Test #2: Cases/ReaderTest.ReadsOrRefuses/smallest  # GetParam() = smallest .....***Skipped   0.01 sec
EOF
    build_skips "$work/package.log" | sed -n '/not run/p' >"$work/not-run.txt"
    sed '/every test of this build/d' "$work/package.log" >"$work/unlisted.log"
    build_skips "$work/unlisted.log" >"$work/unlisted.txt"
)
report "a package build's tests that did not run" "manual_pages_install_and_package: not run in a package build" \
    cat "$work/not-run.txt"
report "a package build's log without its list of tests" "(no list of the build's tests): debian/rules did not list them" \
    grep -F 'no list' "$work/unlisted.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
