# shellcheck shell=bash
# Sourced by scripts/new-machine/job: what the jobs of the new-machine check
# share.  The check (scripts/new-machine-check) exports, once per run:
#   TOP    the project's folder, whose committed tree the jobs prove
#   WORK   the run's scratch folder: the source package in WORK/source, the
#          root tarballs in WORK/roots, each made once by its own make target
#   LOGS   build/new-machine: each job's NAME.log and NAME.summary
#   MIRROR the Debian mirror that this machine's apt names

name=$(dpkg-parsechangelog -l "$TOP/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$TOP/debian/changelog" -S Version)
distribution=$(dpkg-parsechangelog -l "$TOP/debian/changelog" -S Distribution)
dsc=$WORK/source/${name}_$version.dsc
export TMPDIR=$WORK
# The emulated machines (machines, and each one's NAME_ext): the demo keeps
# a program and a picture for each, and autopkgtest has a test of each.
. "$TOP/scripts/machine.sh"
. "$TOP/scripts/fltk.sh"
# ctest_counts, the reader of ctest's counts; run_cores.
. "$TOP/scripts/suite.sh"

# sources RELEASE: the sources lines of a root of RELEASE, a line each.  They
# leave out the security suite: it carries fewer architectures than the
# release (no s390x for Debian 12), and a Multi-Arch: same package must have
# one version on all architectures.  Testing and unstable have no -updates;
# the mirror here serves their Release files past their Valid-Until date,
# which apt would refuse, so for those suites alone apt does not check it.
sources() {
    case $1 in
    forky | sid) echo "deb [check-valid-until=no] $MIRROR $1 main" ;;
    *) printf 'deb %s %s main\n' "$MIRROR" "$1" "$MIRROR" "$1-updates" ;;
    esac
}

# make_root RELEASE-VARIANT[-ARCH]: WORK/roots/RELEASE-VARIANT[-ARCH].tar, the
# tarball that sbuild (variant buildd) or autopkgtest (minbase) unpacks
# its roots from.
make_root() {
    local release variant arch lines
    IFS=- read -r release variant arch <<<"$1"
    mapfile -t lines < <(sources "$release")
    mkdir -p "$WORK/roots" || return 1
    mmdebstrap --quiet --variant="$variant" --format=tar ${arch:+--arch="$arch"} \
        "$release" "$WORK/roots/$1.tar.new" "${lines[@]}" || return 1
    mv "$WORK/roots/$1.tar.new" "$WORK/roots/$1.tar" || return 1
}

root_tarball() {  # root_tarball RELEASE VARIANT [ARCH]: the path make_root made
    echo "$WORK/roots/$1-$2${3:+-$3}.tar"
}

# make_source: the source package of the committed project, as a clone
# holds it, in WORK/source: scripts/source-package's, the release's
# upstream tarball as its .orig.tar.xz, as scripts/package builds it.
make_source() {
    "$TOP/scripts/source-package" "$WORK/source"
}

# in_new_root RELEASE SCRIPT [NAME=VALUE...] [-- ARCH [OPTION...]]: runs
# scripts/new-machine/in-root/SCRIPT, through run.sh there (bash with -e,
# -u and pipefail, and fail WHY), as root, in a new minimal root of RELEASE
# (of ARCH, when not empty), which holds a fresh clone of the committed
# project at /root/sprite-modules, its files copied, never hard links to
# the checkout's (which a chown in the root would give to another user);
# in a plain environment (no display; CI, the job's cores and the run's
# speed factor passed on) with the NAME=VALUEs, SCRIPT's parameters.  The OPTIONs go to mmdebstrap, such as a hook that
# copies results out.  Fails unless SCRIPT ran to its end: run.sh's last
# line says so, and a script that ends before it, even with 0, fails the
# job.
in_new_root() {
    local release=$1 script=$2 arch='' env='' lines log
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        env+=" '${1//\'/\'\\\'\'}'"
        shift
    done
    if [ $# -gt 0 ]; then
        arch=${2:-}
        shift $(($# > 1 ? 2 : 1))
    fi
    log=$(mktemp "$WORK/root.XXXXXX")
    mapfile -t lines < <(sources "$release")
    mmdebstrap --quiet --variant=minbase --include=git,gpgv ${arch:+--arch="$arch"} --format=null \
        --customize-hook="git clone -q --no-hardlinks '$TOP' \"\$1/root/sprite-modules\"" \
        --customize-hook="chroot \"\$1\" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            CI='${CI:-}' SPRITE_CORES='$(run_cores)' SPRITE_TIME_FACTOR='${SPRITE_TIME_FACTOR:-}'$env \
            /root/sprite-modules/scripts/new-machine/in-root/run.sh $script" \
        "$@" "$release" - "${lines[@]}" </dev/null 2>&1 | tee "$log" || return 1
    grep -qxF -- "$root_script_ended" "$log" ||
        { echo "FAILED: the script in the root ended before its last line"; return 1; }
}
root_script_ended="--- the script in the root ran to its end"

# fltk_of RELEASE: the FLTK series that the release's package builds take,
# fltk1.3 or fltk1.4 (check-skips names its places so).
fltk_of() {
    local package
    package=$(fltk_of_release "$1")
    package=${package#lib}
    echo "${package%-dev}"
}

# sbuild_in OUT RELEASE [SBUILD OPTION...]: builds the source package with
# sbuild in a clean root of RELEASE (its buildd tarball), in unshare mode,
# into the folder OUT, as many compiles and tests at once as the job has
# cores (run_cores); fails unless sbuild and its summary say the build succeeded.  The
# FLTK development package is an alternative (1.4 or 1.3), which sbuild's
# resolver only takes with --resolve-alternatives.  DEB_BUILD_OPTIONS is the
# caller's, with parallel= added.
sbuild_in() {
    local out=$1 release=$2 status=0
    shift 2
    mkdir -p "$out"
    # The distribution named for the .changes is the changelog's, whatever
    # the release of the root.
    (cd "$out" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(run_cores)" \
        sbuild --chroot-mode=unshare --chroot="$(root_tarball "$release" buildd)" \
        --dist="$distribution" --resolve-alternatives --no-run-autopkgtest --nolog "$@" "$dsc") \
        >"$out/sbuild.log" 2>&1 || status=$?
    if [ "$status" != 0 ] || ! grep -q '^Status: successful' "$out/sbuild.log"; then
        tail -n 60 "$out/sbuild.log"
        echo "sbuild failed (exit status $status); its log is $out/sbuild.log"
        return 1
    fi
}

# suite_summary BUILD_LOG: ctest's summary line in a package build's log,
# each test that failed, and each test that was skipped, with the reason it
# gave (a script's reason with the up to five lines of its output that
# follow it).
suite_summary() {
    awk '/^[0-9]+: .*: Skipped$/ { n = $1; getline; sub(/^[0-9]+: /, ""); why[n] = $0 }
         ($1 in more) && more[$1] < 5 { more[$1]++; line = $0; sub(/^[0-9]+: /, "", line)
                                        why[$1] = why[$1] "\n      " line; next }
         /^[0-9]+: skipped: / { n = $1; sub(/^[0-9]+: skipped: /, ""); why[n] = $0; more[n] = 0 }
         /tests passed, .* failed out of/ { print }
         /^\t *[0-9]+ - .* [(](Failed|Timeout|SEGFAULT|Subprocess aborted)[)]$/ { sub(/^\t *[0-9]+ - /, ""); print "  failed: " $0 }
         /^\t *[0-9]+ - .* [(]Skipped[)]$/ { n = $1 ":"; sub(/^\t *[0-9]+ - /, ""); sub(/  #.*| [(]Skipped[)]$/, "")
                                       print "  skipped: " $0 ": " why[n] }' "$1"
}

# build_skips BUILD_LOG: the tests that a package build's suite skipped, a
# line "NAME: REASON" each, for scripts/new-machine/check-skips; and those
# that the build has (debian/rules lists them, ctest -N) but did not run,
# with the reason "not run in a package build"; one line "(no list of the
# build's tests): ..." if the log has no such list.
build_skips() {
    suite_summary "$1" | sed -n 's/^  skipped: //p'
    awk '/^--- every test of this build [(]ctest -N[)]:$/ { listing = 1; listed = 1; next }
         listing && /^ *Test +#[0-9]+: / { sub(/^ *Test +#[0-9]+: /, ""); sub(/  #.*$/, ""); order[++n] = $0; next }
         listing && /^Total Tests: / { listing = 0; next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { line = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
                                             sub(/  #.*$/, "", line)
                                             sub(/ [.]*[ *]*(Passed|Failed|Skipped|Not Run|Timeout|Exception|SEGFAULT|Subprocess aborted|Child aborted).*$/, "", line)
                                             ran[line] = 1 }
         END { if (!listed) { print "(no list of the build'"'"'s tests): debian/rules did not list them"; exit }
               for (k = 1; k <= n; k++) if (!(order[k] in ran)) print order[k] ": not run in a package build" }' "$1"
}

# suite_verdict STATUS BUILD_LOG PLACE...: for a package build that ended
# with STATUS, what its suite passed and failed, in the job's summary, also
# when the build failed for it; then fails unless the build and its suite
# passed, with no skip but those that check-skips allows in the PLACEs,
# which the summary lists by reason (each skip is in the log).
suite_verdict() {
    local status=$1 log=$2
    shift 2
    local skips said allowed=0
    suite_summary "$log" | sed '/^  skipped: /d; s/^/summary: /'
    [ "$status" = 0 ] || return "$status"
    suite_passed "$log" || return 1
    skips=$(build_skips "$log") || return 1
    said=$(printf '%s\n' "$skips" | "$TOP/scripts/new-machine/check-skips" "$@") || allowed=1
    printf '%s\n' "$said" | sed 's/^/summary: /'
    return "$allowed"
}

# suite_passed BUILD_LOG: whether ctest ran tests in the build and none
# failed.
suite_passed() {
    local tests failed _
    read -r tests failed _ <<<"$(ctest_counts "$1")"
    [ "${tests:-0}" -gt 0 ] && [ "$failed" = 0 ] && return 0
    if [ -z "$tests" ]; then
        echo "the build's test suite did not pass: no ctest summary in its log"
    else
        echo "the build's test suite did not pass: $failed of its $tests tests failed"
    fi
    return 1
}

# autopkgtest_in RELEASE DEB_FOLDER WAYLAND [ARCH]: the package's autopkgtest
# with the unshare runner, in a new minimal root of RELEASE (of ARCH); its
# summary and the skips it allowed go to the job's summary.  Every
# test must pass but those that check-skips allows there to skip
# (preview-wayland where FLTK is 1.3); with WAYLAND "none" (a root under
# emulation) preview-wayland and the machines' tests (a test named after
# each) are left out, since they would install a compositor and the
# emulators to run under qemu.
autopkgtest_in() {
    local summary=$2/autopkgtest.summary status=0 skip=() where tests test result want said allowed=0
    if [ "$3" = none ]; then
        for test in preview-wayland $(machines); do skip+=(--skip-test "$test"); done
    fi
    where=$(fltk_of "$1")
    autopkgtest --summary-file="$summary" --setup-commands='apt-get update' "${skip[@]}" \
        "$2"/"$name"_*.deb "$dsc" -- unshare --arch="${4:-$(dpkg --print-architecture)}" \
        --tarball="$(root_tarball "$1" minbase "${4:-}")" || status=$?
    sed 's/^/summary: autopkgtest: /' "$summary"
    [ "$status" = 0 ] || [ "$status" = 2 ] || {  # 2: a test was skipped
        echo "autopkgtest failed (exit status $status)"
        return 1
    }
    # Each test that must run, by its own line: PASS (a superficial one's
    # "PASS (superficial)" too), or for preview-wayland what WAYLAND says.
    tests=(asm-module manual-pages preview-x11)
    # shellcheck disable=SC2207  # the machines' names, a word each
    [ "$3" = none ] || tests+=(preview-wayland $(machines))
    for test in "${tests[@]}"; do
        result=$(awk -v t="$test" '$1 == t { print $2 }' "$summary")
        want=PASS
        [ "$test" != preview-wayland ] || want=$3
        if [ "$result" != "$want" ]; then
            echo "summary: autopkgtest: $test: ${result:-not run}, want $want"
            return 1
        fi
    done
    # Every line PASS, or a SKIP that the release allows.
    said=$(awk '$2 != "PASS" { t = $1; $1 = ""; sub(/^ /, ""); print t ": " $0 }' "$summary" |
        "$TOP/scripts/new-machine/check-skips" autopkgtest "$where") || allowed=1
    printf '%s\n' "$said" | sed 's/^/summary: /'
    return "$allowed"
}
