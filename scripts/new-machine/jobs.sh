# shellcheck shell=bash
# Sourced by scripts/new-machine/job after lib.sh: one function a job, each
# a few lines over a Debian tool, its output in the job's log; a line of it
# that starts with "summary: " is also shown below the job's line in the
# check's own output.  The job runs with set -e, but no verdict rests on it
# alone: every step whose failure must fail the job says its own status
# (|| return 1 here, || fail "WHY" in a root's script), so that a function
# called under ||, &&, if or ! fails all the same.

# RELEASE-demo: scripts/demo in a new root prints the listing, keeps it and
# the program that draws it on each machine, saves every picture, and its
# preview links the release's FLTK (in-root/demo.sh).
demo_job() {
    local fltk
    fltk=$(fltk_of "$1")
    in_new_root "$1" demo.sh FLTK="${fltk#fltk}" || return 1
}

# RELEASE-test: scripts/test in a new root passes, with no skip but those
# that the release allows (in-root/test.sh).
test_job() {
    local fltk
    fltk=$(fltk_of "$1")
    in_new_root "$1" test.sh FLTK="${fltk#fltk}" || return 1
}

# trixie-nonroot: scripts/demo and scripts/test as a user, without sudo,
# with it, and refused by it, and an install cut short, then mended by the
# command that scripts/test prints (in-root/nonroot.sh).
nonroot_job() {
    in_new_root "$1" nonroot.sh || return 1
}

# trixie-nonroot-suite: trixie-nonroot, then the whole suite as builder.
nonroot_suite_job() {
    in_new_root "$1" nonroot.sh SUITE=yes || return 1
}

# lintian_options RELEASE: the options of sbuild's lintian for RELEASE.
# Unstable's must pass with no tag left, -I --pedantic, but those overridden
# in debian/; the older lintians (Debian 12's 2.116, Debian 13's 2.122) are
# told what scripts/lintian-older --any tells any older one.
lintian_options() {
    case $1 in
    sid) echo --lintian-opt=-I --lintian-opt=--pedantic \
        --lintian-opt=--fail-on=error,warning,info,pedantic ;;
    *) echo --lintian-opt=--fail-on=error,warning \
        --lintian-opt="$("$TOP/scripts/lintian-older" --any "$TOP")" ;;
    esac
}

# lintian_and_blhc OUT: sbuild's lintian passed, and blhc finds every
# hardening flag in every compile and link of the build (debian/rules asks
# for every feature, bindnow among them; PIE is the compiler's default,
# which blhc knows), and read at least one; and the programs in the .deb
# are linked with -z now, whatever blhc was told.
lintian_and_blhc() {
    local lintian said status=0 compiles deb
    sed -n '/^Running lintian/,/^+---/p' "$1/sbuild.log"
    lintian=$(grep -m 1 -E '^Lintian: ' "$1/sbuild.log" || echo 'Lintian: no verdict in the log')
    echo "summary: $lintian (sbuild's log)"
    [ "$lintian" = 'Lintian: pass' ] || { echo "lintian did not pass"; return 1; }
    echo "--- blhc"
    said=$(blhc --bindnow "$1/sbuild.log" 2>&1) || status=$?
    printf '%s\n' "$said"
    compiles=$(compiles_in "$1/sbuild.log")
    if [ "$status" != 0 ] || [ -n "$said" ]; then
        echo "summary: blhc --bindnow ended with $status and said: $(printf '%s' "$said" | head -n 1 | cut -c 1-160)…"
        return 1
    fi
    if [ "$compiles" = 0 ]; then
        echo "summary: blhc --bindnow said nothing, but sbuild's log holds no compile or link for it to read"
        return 1
    fi
    echo "summary: blhc --bindnow ended with 0 and said nothing of the $compiles compiles and links in sbuild's log"
    # shellcheck disable=SC2154  # name: lib.sh's, the source package's
    deb=$(ls "$1"/"$name"_*.deb) || { echo "no .deb in $1"; return 1; }
    now_linked "$deb" || return 1
}

# compiles_in LOG: how many compiles and links of C++ a build log holds:
# lines that run a compiler by any of its names (c++, g++, g++-14,
# x86_64-linux-gnu-g++, s390x-linux-gnu-g++-12, clang++, ...) with -o.
compiles_in() {
    grep -cE '(^|[ /])([A-Za-z0-9_]+-)*(c[+][+]|g[+][+]|clang[+][+])(-[0-9.]+)? .* -o ' "$1" || true
}

# now_linked DEB: whether both programs in DEB are linked with -z now
# (BIND_NOW in their dynamic section); says which is not.
now_linked() {
    local dir program flags
    dir=$(mktemp -d)
    dpkg-deb -x "$1" "$dir" || { rm -rf "$dir"; echo "dpkg-deb cannot unpack $1"; return 1; }
    for program in asm_module preview_module; do
        flags=$(readelf -d "$dir/usr/bin/$program") || flags=
        if ! grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$flags"; then
            echo "summary: usr/bin/$program is not linked with -z now (no BIND_NOW in its dynamic section)"
            rm -rf "$dir"
            return 1
        fi
    done
    rm -rf "$dir"
    echo "summary: both programs are linked with -z now (readelf -d)"
}

# RELEASE-build: the native package of the release, built by sbuild, then
# lintian and blhc.  Unstable's is built with the suite inside and with its
# source, so that lintian checks the source too; Debian 13's and Debian 12's
# are the nocheck build, which leaves out the test dependencies.
build_job() {
    local out=$LOGS/$1-build status=0
    # shellcheck disable=SC2046  # a list of options
    if [ "$1" = sid ]; then
        sbuild_in "$out" "$1" --source --run-lintian $(lintian_options "$1") || status=$?
        echo "summary: $(grep -m 1 '^Status: ' "$out/sbuild.log"), the test suite inside"
        suite_verdict "$status" "$out/sbuild.log" sbuild package-build || return 1
    else
        DEB_BUILD_OPTIONS=nocheck sbuild_in "$out" "$1" --profiles=nocheck --run-lintian $(lintian_options "$1") ||
            return 1
        echo "summary: $(grep -m 1 '^Status: ' "$out/sbuild.log"), nocheck"
    fi
    lintian_and_blhc "$out" || return 1
}

# RELEASE-package: RELEASE-build, then the package's autopkgtest in a new
# root of the release.
package_job() {
    local wayland=PASS
    [ "$(fltk_of "$1")" != fltk1.3 ] || wayland=SKIP  # FLTK 1.3 has no Wayland backend
    build_job "$1" || return 1
    autopkgtest_in "$1" "$LOGS/$1-build" "$wayland" || return 1
}

# cross_by_hand ARCH RELEASE OUT: the same cross build as sbuild's, by the
# steps that sbuild takes, in a new root of RELEASE; its log is
# OUT/sbuild.log.  For Debian 13: the cross resolver of Debian 12's sbuild
# runs an apt solver of Debian 12 in the root, which fails there ("error while
# loading shared libraries: libapt-pkg.so.6.0").
cross_by_hand() {
    mkdir -p "$3" || return 1
    in_new_root "$2" cross.sh ARCH="$1" DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" -- "" \
        --customize-hook="sync-out /root/out $3" || return 1
}

# ARCH-cross RELEASE: the package cross-built for ARCH on RELEASE (jobs.mk
# says which) with its test suite on (the cross profile without nocheck,
# which sbuild would add by default), the test programs under qemu-user.
# memcheck is left out (nomemcheck), as valgrind under qemu takes most of
# the suite's time and runs natively in every other job, but for all-cross
# (CROSS_MEMCHECK=yes).  The .deb must be for ARCH.
cross_job() {
    local arch=$1 release=$2 out=$LOGS/$1-cross where=(package-build) status=0
    where+=("$(fltk_of "$release")")
    export DEB_BUILD_OPTIONS=nomemcheck
    if [ "${CROSS_MEMCHECK:-}" = yes ]; then
        DEB_BUILD_OPTIONS=
        where+=(qemu)
    else
        where+=(nomemcheck)
    fi
    arch-test "$arch" || return 1
    echo "--- $arch on $release"
    if [ "$arch" = "$(dpkg --print-architecture)" ]; then
        sbuild_in "$out" "$release" --no-run-lintian || status=$?
        where+=(sbuild)
    elif [ "$release" = bookworm ]; then
        sbuild_in "$out" "$release" --host="$arch" --profiles=cross --no-run-lintian || status=$?
        where+=(sbuild)
    else
        cross_by_hand "$arch" "$release" "$out" || status=$?
    fi
    suite_verdict "$status" "$out/sbuild.log" "${where[@]}" || return 1
    built_for "$out" "$arch" || return 1
    if [ -n "$DEB_BUILD_OPTIONS" ]; then
        echo "summary: memcheck left out (nomemcheck): valgrind runs natively in the other jobs, under qemu in all-cross"
    else
        grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: memcheck ' "$out/sbuild.log" | sed 's/^ */summary: /; s/ \.\.\.*/ /'
    fi
}

# built_for OUT ARCH: whether the package that the build put in OUT is for
# ARCH, as its .deb says (dpkg-deb's Architecture field): a cross build that
# built for the machine's own architecture proves nothing of ARCH.
built_for() {
    local deb got
    deb=$(find "$1" -maxdepth 1 -name "${name}_*.deb" | head -n 1)
    [ -n "$deb" ] || { echo "no ${name}_*.deb in $1"; return 1; }
    got=$(dpkg-deb -f "$deb" Architecture) || { echo "dpkg-deb cannot read $deb"; return 1; }
    echo "summary: ${deb##*/}: Architecture: $got"
    [ "$got" = "$2" ] || { echo "the package was built for $got, not for $2"; return 1; }
}

# ARCH-native: the package built by scripts/package in a Debian 12 root of
# ARCH, under qemu-user as a whole, then tested by autopkgtest in another.
native_job() {
    local arch=$1 out=$LOGS/$1-native
    arch-test "$arch" || return 1
    mkdir -p "$out" || return 1
    in_new_root bookworm native.sh -- "$arch" \
        --customize-hook="sync-out /root/sprite-modules/build/package $out" || return 1
    suite_verdict 0 "$out/build.log" package-build "$(fltk_of bookworm)" qemu || return 1
    # FLTK 1.3 has no Wayland backend: its test would install a compositor
    # under emulation only to be skipped.
    autopkgtest_in bookworm "$out" none "$arch" || return 1
}

# RELEASE-stress: the display tests 20 times in each build, under load
# (in-root/stress.sh).
stress_job() {
    in_new_root "$1" stress.sh || return 1
}

# reprotest: the package built twice in a new root of Debian 13, the
# second time with the build environment varied, and the .debs compared
# (in-root/reprotest.sh).
reprotest_job() {
    in_new_root "$1" reprotest.sh || return 1
}

# The runner's own check's jobs (new-machine-check --self-test): one whose
# body fails halfway, one that hangs, one that ignores TERM and hangs, one
# that leaves a process of its own in a session of its own, holding a lock,
# and ends well, and one after it that finds the lock free: what a job
# leaves ends with the job, not only with the whole run.
self_test_pass() {  # a second's work, which its summary's CPU line counts
    timeout 1 sh -c 'while :; do :; done' || [ $? = 124 ]
}
self_test_halfway() {
    false
    true
}
self_test_hang() {
    sleep 100000
}
self_test_deaf() {
    trap '' TERM
    sleep 100000
}
self_test_escape() {
    setsid flock "$LOGS/escape.lock" sleep 100000 </dev/null >/dev/null 2>&1 &
    sleep 0.5
}
self_test_escaped() {
    flock --nonblock "$LOGS/escape.lock" true ||
        { echo "what self-test-escape left still holds its lock"; return 1; }
}
