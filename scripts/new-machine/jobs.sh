# shellcheck shell=bash
# Sourced by scripts/new-machine/job after lib.sh: one function a job, each
# a few lines over a Debian tool, its output in the job's log; a line of it
# that starts with "summary: " is also shown below the job's line in the
# check's own output.  The job runs with set -e, but no verdict rests on it
# alone: every step whose failure must fail the job says its own status
# (|| return 1 here, || fail "WHY" in a root's script), so that a function
# called under ||, &&, if or ! fails all the same.

# RELEASE-demo: scripts/demo in a new root prints the listing, keeps it and
# the program that draws it on each machine of scripts/machines/, saves
# every picture, and its preview links the release's FLTK.
demo_job() {
    local kept=(invader.asm) m
    for m in $(machines); do kept+=("invader.$("${m}_ext")" "$m.png"); done
    kept+=(preview.png)
    in_new_root "$1" "status=0
        scripts/demo >/tmp/out 2>&1 || status=\$?
        cat /tmp/out
        [ \$status = 0 ] || fail \"the demo ended with \$status\"
        grep -q '^  defb [$]' /tmp/out || fail 'the demo printed no listing'
        for f in ${kept[*]}; do
            test -s build/demo/\$f || fail \"the demo kept no build/demo/\$f\"
        done
        $(links_fltk "$1" build/demo/preview/preview_module)
        kept=\$(cd build/demo && stat -c '%n (%s bytes)' ${kept[*]}) ||
            fail 'a kept file is missing'
        kept=\$(echo \$kept)
        echo \"summary: the demo printed \$(grep -c '^  defb [$]' /tmp/out) defb lines and kept \$kept\"" ||
        return 1
}

# RELEASE-test: scripts/test in a new root passes, with no skip but those
# that the release allows; the preview links the release's FLTK.  The reader
# is fuzzed for 10 s rather than 45: the root proves that the fuzzer
# installs, builds and runs, and the CI machine fuzzes for the whole time.
test_job() {
    in_new_root "$1" "status=0
        FUZZ_SECONDS=10 scripts/test || status=\$?
        sed 's/^/summary: /' build/test-summary.txt
        [ \$status = 0 ] || fail \"scripts/test ended with \$status\"
        tail -n 1 build/test-summary.txt | grep -qE '^[0-9]+ passed, 0 failed' ||
            fail \"scripts/test ended with 0, but its summary counts a failure\"
        echo \"summary: fontconfig's cache: \$(find /var/cache/fontconfig -name '*.cache-*' | wc -l) files in /var/cache/fontconfig\"
        ! grep -n 'Fontconfig error' build/ctest.log build/asan/ctest.log || fail 'fontconfig complained'
        $(links_fltk "$1" build/preview/preview_module)
        scripts/new-machine/check-skips $(fltk_of "$1") <build/test-skips.txt >/tmp/skips ||
            { sed 's/^/summary: /' /tmp/skips; fail 'a test skipped that the release may not skip'; }
        sed 's/^/summary: /' /tmp/skips" || return 1
}

# trixie-nonroot: scripts/demo as the user builder: first without sudo, where
# it must stop before building with the command for root and no apt error;
# then with sudo, where it must pass and leave only files of builder's.
# Then scripts/test as builder whom sudo no longer lets in: it must end with
# 1 and one command for root, the build dependencies named in it; that
# command, cut short by INT once dpkg runs, must leave an install cut short,
# and with hostname marked as a package that dpkg was stopped unpacking,
# which scripts/test's next command then mends first (dpkg --configure -a,
# then --reinstall); once root has run it,
# scripts/test must have all it needs (its first line is the fuzzing's) and
# end with 141 when head closes its pipe, leaving nothing of builder's
# running.  With "suite", then the whole of scripts/test as builder, which
# must pass (trixie-nonroot-suite, on request).  Before the chown, no file of the clone may be a hard link to one of the
# checkout's, whose owner the chown would change.
nonroot_job() {
    local suite=''
    # shellcheck disable=SC2016  # expanded inside the root
    [ "${2:-}" != suite ] || suite='
        status=0
        as_builder "FUZZ_SECONDS=10 scripts/test" >/tmp/out 2>&1 </dev/null || status=$?
        tail -n 40 /tmp/out
        sed "s/^/summary: /" /home/builder/sprite-modules/build/test-summary.txt
        [ "$status" = 0 ] || fail "as builder, with what the command for root installed, scripts/test ended with $status"'
    # shellcheck disable=SC2016  # expanded inside the root
    in_new_root "$1" '
        useradd --create-home --shell /bin/bash builder || fail "useradd"
        mv /root/sprite-modules /home/builder/ || fail "mv"
        shared=$(find /home/builder/sprite-modules -type f -links +1 -print -quit)
        [ -z "$shared" ] || fail "a file shared by hard link with the checkout, which chown would give to builder: $shared"
        chown -R builder:builder /home/builder/sprite-modules || fail "chown"
        as_builder() { runuser -u builder -- env HOME=/home/builder bash -euc "cd ~/sprite-modules && $1"; }
        echo "--- without sudo"
        status=0
        as_builder "scripts/demo" >/tmp/out 2>&1 || status=$?
        cat /tmp/out
        [ "$status" != 0 ] || fail "without sudo, the demo ended with 0"
        grep -q "^  apt-get update && apt-get install -y --no-install-recommends .*libfltk1\.4-dev" /tmp/out ||
            fail "without sudo, the demo did not give the command for root"
        ! grep -qE "^E: |^W: |Permission denied|lock file" /tmp/out || fail "without sudo, apt complained"
        [ ! -e /home/builder/sprite-modules/build ] || fail "without sudo, the demo built"
        echo "summary: without sudo: stopped before building, with the command for root"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || fail "apt-get update"
        apt-get install -y -qq --no-install-recommends sudo >/dev/null || fail "installing sudo"
        echo "builder ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/builder
        echo "--- with sudo"
        status=0
        as_builder "scripts/demo" >/tmp/out 2>&1 || status=$?
        cat /tmp/out
        [ "$status" = 0 ] || fail "with sudo, the demo ended with $status"
        grep -q "^  defb [$]" /tmp/out || fail "with sudo, the demo printed no listing"
        [ -s /home/builder/sprite-modules/build/demo/preview.png ] || fail "with sudo, the demo kept no preview.png"
        others=$(find /home/builder/sprite-modules ! -user builder -print -quit)
        [ -z "$others" ] || fail "files of another user: $others"
        echo "summary: with sudo: the demo passed, and all it made belongs to builder"
        echo "--- sudo installed, but builder no longer let in"
        rm /etc/sudoers.d/builder
        status=0
        as_builder "scripts/test" >/tmp/out 2>&1 </dev/null || status=$?
        cat /tmp/out
        [ "$status" = 1 ] || fail "refused by sudo, scripts/test ended with $status, want 1"
        command=$(sed -n "s/^  \(apt-get update && apt-get install -y --no-install-recommends .*\)/\1/p" /tmp/out)
        [ -n "$command" ] || fail "refused by sudo, scripts/test printed no command for root"
        case " $command " in *" valgrind-if-available "*) ;; *) fail "the command names no build dependency: $command" ;; esac
        echo "summary: refused by sudo: scripts/test ended with 1 and printed one command for root, of $(echo "$command" | wc -w) words"
        # That command, cut short by INT once dpkg unpacks what apt
        # downloaded, as a Ctrl-C at a terminal would: to its process group
        # (INT not ignored, as it is in what a script starts in the
        # background), and to dpkg, which apt runs on a terminal of its
        # own that a Ctrl-C reaches through apt.
        unpacking() {
            local c
            for c in /proc/[0-9]*/cmdline; do
                if tr "\0" " " 2>/dev/null <"$c" | grep -q "^/usr/bin/dpkg .*--unpack"; then
                    c=${c%/cmdline}
                    echo "${c#/proc/}"
                    return 0
                fi
            done
            return 1
        }
        setsid env --default-signal=INT sh -c "$command" >/tmp/install.out 2>&1 </dev/null &
        installer=$!
        dpkg=
        for _ in $(seq 3000); do
            dpkg=$(unpacking) || true
            [ -z "$dpkg" ] && kill -0 "$installer" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$dpkg" ] || fail "dpkg did not unpack within 300 s of the command: $(tail -n 3 /tmp/install.out)"
        kill -INT "$dpkg" 2>/dev/null || true
        kill -INT -- "-$installer"
        wait "$installer" || true
        [ -n "$(ls -A /var/lib/dpkg/updates)$(dpkg --audit)" ] ||
            fail "the INT left no install cut short; apt said: $(tail -n 3 /tmp/install.out)"
        echo "summary: INT while dpkg unpacked; apt said: $(grep "^E: " /tmp/install.out | head -n 2)"
        # The INT leaves at times a package that dpkg --configure -a
        # refuses ("in a very bad inconsistent state"): stopped while dpkg
        # unpacked it, marked reinstreq, yet unpacked.  That state is put
        # on hostname here, so that every run mends it.
        sed -i "/^Package: hostname\$/,/^\$/ s/^Status: .*/Status: install reinstreq unpacked/" /var/lib/dpkg/status
        [ "$(dpkg-query -W -f="\${Status}" hostname)" = "install reinstreq unpacked" ] ||
            fail "hostname is not marked reinstreq: $(dpkg-query -W -f="\${Status}" hostname)"
        status=0
        as_builder "scripts/test" >/tmp/out 2>&1 </dev/null || status=$?
        cat /tmp/out
        command=$(sed -n "s/^  \(dpkg --configure -a; apt-get update && apt-get install .*\)/\1/p" /tmp/out)
        [ -n "$command" ] || fail "after an install cut short, scripts/test printed no command that mends it first"
        case " $command " in *" --reinstall "*) ;; *) fail "the command installs nothing again: $command" ;; esac
        case " $command " in *" hostname "*) ;; *) fail "the command does not install hostname again: $command" ;; esac
        sh -c "$command" >/tmp/install.out 2>&1 </dev/null || { tail -n 20 /tmp/install.out; fail "the command for root failed"; }
        [ -z "$(dpkg --audit)" ] || fail "after the command for root, dpkg --audit said: $(dpkg --audit | head -n 5)"
        echo "summary: the install cut short by INT, hostname left halfway; then scripts/test printed the command that mends both first, which passed as root"
        status=0
        as_builder "set -o pipefail; FUZZ_SECONDS=1 scripts/test | head -n 1" >/tmp/out 2>&1 </dev/null || status=$?
        cat /tmp/out
        grep -qx "=== fuzzing the reader for 1 s" /tmp/out || fail "after the command for root, scripts/test still lacked something"
        [ "$status" = 141 ] || fail "scripts/test | head -n 1 ended with $status, want 141"
        sleep 1
        left=$(grep -lE "^Uid:[[:space:]]+$(id -u builder)[[:space:]]" /proc/[0-9]*/status 2>/dev/null |
            while read -r f; do tr "\0" " " 2>/dev/null <"${f%/status}/cmdline"; echo; done)
        [ -z "$left" ] || fail "builder'"'"'s processes a second after scripts/test ended: $left"
        echo "summary: then scripts/test had all it needs, and ended with 141 once head closed its pipe, leaving nothing running"'"$suite" ||
        return 1
}

# trixie-nonroot-suite: trixie-nonroot, then the whole suite as builder.
nonroot_suite_job() {
    nonroot_job "$1" suite
}

# lintian_options RELEASE: the options of sbuild's lintian for RELEASE.
# Unstable's must pass with no tag left, -I --pedantic, but those overridden
# in debian/; the older lintians are told what scripts/lintian-older tells
# those of a machine (Debian 12's 2.116, Debian 13's 2.122).
lintian_options() {
    case $1 in
    sid) echo --lintian-opt=-I --lintian-opt=--pedantic \
        --lintian-opt=--fail-on=error,warning,info,pedantic ;;
    *) echo --lintian-opt=--fail-on=error,warning \
        --lintian-opt=--suppress-tags=alien-tag,newer-standards-version ;;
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
    [ "$1" != bookworm ] || wayland=SKIP  # FLTK 1.3 has no Wayland backend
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
    in_new_root "$2" "mkdir /root/out || fail 'mkdir'
        export DEBIAN_FRONTEND=noninteractive DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-} parallel=$(nproc)'
        dpkg --add-architecture $1 || fail 'dpkg --add-architecture'
        apt-get update -qq || fail 'apt-get update'
        apt-get install -y -qq --no-install-recommends crossbuild-essential-$1 dpkg-dev >/dev/null ||
            fail 'installing the cross compilers'
        apt-get build-dep -y -qq --no-install-recommends -a $1 -P cross ./ >/dev/null ||
            fail 'installing the build dependencies'
        dpkg-buildpackage -a $1 -P cross -us -uc -b >/root/out/sbuild.log 2>&1 ||
            { tail -n 40 /root/out/sbuild.log; fail 'dpkg-buildpackage'; }
        cp ../*.deb /root/out/ || fail 'no package was built'" "" \
        --customize-hook="sync-out /root/out $3" || return 1
}

# ARCH-cross: the package cross-built for ARCH with its test suite on (the
# cross profile without nocheck, which sbuild would add by default), the
# test programs under qemu-user.  memcheck is left out (nomemcheck), as
# valgrind under qemu takes most of the suite's time and runs natively in
# every other job, but for all-cross (CROSS_MEMCHECK=yes).  The .deb must be
# for ARCH.
cross_job() {
    local arch=$1 release out=$LOGS/$1-cross where=(package-build) status=0
    release=$(release_of "$arch")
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
    in_new_root bookworm "echo \"--- \$(dpkg --print-architecture): \$(uname -m)\"
        scripts/package || fail \"scripts/package ended with \$?\"" "$arch" \
        --customize-hook="sync-out /root/sprite-modules/build/package $out" || return 1
    suite_verdict 0 "$out/build.log" package-build fltk1.3 qemu || return 1
    # FLTK 1.3 has no Wayland backend: its test would install a compositor
    # under emulation only to be skipped.
    autopkgtest_in bookworm "$out" none "$arch" || return 1
}

# RELEASE-stress: the display tests 20 times in each build, under load.
stress_job() {
    in_new_root "$1" 'scripts/stress 20 || fail "scripts/stress ended with $?"' || return 1
}

# reprotest: reprotest builds the package twice in a new root of Debian 13,
# the second time with the build environment varied, and compares the
# .debs.  Varied: all but file order, which needs disorderfs, a FUSE file
# system that a root here cannot mount, and the user: the second build, as
# another user, cannot write its ../*.buildinfo ("Operation not permitted").
# The host and domain names change through sudo.
reprotest_job() {
    in_new_root "$1" 'export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || fail "apt-get update"
        apt-get install -y -qq --no-install-recommends reprotest faketime dpkg-dev \
            sudo locales-all >/dev/null || fail "installing reprotest"
        apt-get build-dep -y -qq --no-install-recommends -P nocheck ./ >/dev/null ||
            fail "installing the build dependencies"
        DEB_BUILD_OPTIONS=nocheck reprotest --min-cpus=2 --no-diffoscope \
            --vary=-fileordering,-user_group,domain_host.use_sudo=1 \
            -c "dpkg-buildpackage -b --no-sign -Pnocheck" . "../*.deb" -- null ||
            fail "reprotest ended with $?"' || return 1
}

# The runner's own check's jobs (new-machine-check --self-test): one whose
# body fails halfway, one that hangs, one that ignores TERM and hangs, one
# that leaves a process of its own in a session of its own, holding a lock,
# and ends well, and one after it that finds the lock free: what a job
# leaves ends with the job, not only with the whole run.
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
