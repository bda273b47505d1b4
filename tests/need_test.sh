#!/bin/bash
# scripts/need as a user who is not root, with the stubs of tests/stubs/ in
# place of id, sudo, dpkg-query, dpkg-checkbuilddeps, dpkg, apt-cache and
# apt-get (no package installed, no build dependency met): a user whom sudo
# lets in gets the packages installed through it; a user without sudo, and
# one whom sudo refuses (even at a terminal, where sudo would ask for a
# password), gets nothing installed, the one command to run as root, and
# status 1; the same for --build-deps FOLDER, which installs nothing where
# the build dependencies are met, and names them as packages, from
# debian/control where dpkg-checkbuilddeps is not installed yet; an install
# cut short is mended first, or its mending begins the command, and a
# package that dpkg was stopped unpacking is installed again; --help
# installs nothing.
# Usage: need_test.sh SOURCE_DIR
here=$(dirname "$0")
. "$here/check.sh"
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$(cd "$here/stubs" && pwd)
# A PATH with no sudo at all: the tools that need runs, and the stubs but
# sudo.
mkdir "$work/no-sudo"
for tool in sh dirname sed grep flock env cat realpath awk tr ls; do
    ln -s "$(command -v "$tool")" "$work/no-sudo/$tool"
done
for stub in id dpkg-query dpkg-checkbuilddeps dpkg apt-cache apt-get; do ln -s "$stubs/$stub" "$work/no-sudo/$stub"; done

# need CASE PATH SUDO ARGUMENT...: scripts/need run with PATH and the sudo
# stub told SUDO, standard input not a terminal; its output in CASE.out,
# the stubs' log in CASE.log, its status in CASE.status.
need() {
    local name=$1 path=$2 sudo=$3 status=0
    shift 3
    : >"$work/$name.log"
    PATH=$path STUB_LOG=$work/$name.log STUB_SUDO=$sudo "$src/scripts/need" "$@" \
        >"$work/$name.out" 2>&1 </dev/null || status=$?
    echo "$status" >"$work/$name.status"
}
said() { tr '\n' '|' <"$work/$1.out"; }

need lets_in "$stubs:$PATH" lets-in cowsay sl
check lets_in "ended with $(cat "$work/lets_in.status"), want 0: $(said lets_in)" test "$(cat "$work/lets_in.status")" = 0
check lets_in "the calls: $(tr '\n' '|' <"$work/lets_in.log")" grep -qx \
    'apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends cowsay sl' "$work/lets_in.log"
check lets_in "no install through sudo: $(tr '\n' '|' <"$work/lets_in.log")" grep -q \
    '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install .* cowsay sl$' "$work/lets_in.log"

# told NAME SAID COMMAND ARGUMENT...: scripts/need given ARGUMENTs as a
# user whom sudo refuses (NAME_refuses) and as one without sudo
# (NAME_no_sudo): each ends with 1, says SAID and the one COMMAND for root,
# and runs neither apt-get nor sudo but to ask.
told() {
    local name=$1 said_line=$2 command=$3 case
    shift 3
    for case in "${name}_refuses" "${name}_no_sudo"; do
        if [ "$case" = "${name}_refuses" ]; then
            need "$case" "$stubs:$PATH" refuses "$@"
        else
            need "$case" "$work/no-sudo" none "$@"
        fi
        check "$case" "ended with $(cat "$work/$case.status"), want 1: $(said "$case")" test "$(cat "$work/$case.status")" = 1
        check "$case" "it said: $(said "$case")" grep -qxF -- "$said_line" "$work/$case.out"
        check "$case" "it printed no command for root: $(said "$case")" grep -qxF -- "$command" "$work/$case.out"
        check "$case" "it ran apt-get: $(tr '\n' '|' <"$work/$case.log")" test -z "$(grep '^apt-get' "$work/$case.log")"
        check "$case" "it ran sudo but to ask: $(tr '\n' '|' <"$work/$case.log")" \
            test -z "$(grep '^sudo' "$work/$case.log" | grep -v '^sudo -n true$')"
    done
}
told packages "These packages are missing: cowsay sl. Install them as root, then run this again:" \
    "  apt-get update && apt-get install -y --no-install-recommends cowsay sl" cowsay sl

# The build dependencies of a source folder, from dpkg-checkbuilddeps's
# stub: missing, then met.
mkdir "$work/source"
folder=$(cd "$work/source" && pwd -P)
need build_deps_lets_in "$stubs:$PATH" lets-in --build-deps "$work/source"
check build_deps_lets_in "ended with $(cat "$work/build_deps_lets_in.status"), want 0: $(said build_deps_lets_in)" \
    test "$(cat "$work/build_deps_lets_in.status")" = 0
check build_deps_lets_in "no build-dep through sudo: $(tr '\n' '|' <"$work/build_deps_lets_in.log")" grep -qxF \
    "sudo env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q -o Dpkg::Use-Pty=0 --no-install-recommends $folder" \
    "$work/build_deps_lets_in.log"
told build_deps "These packages are missing: cowsay. Install them as root, then run this again:" \
    "  apt-get update && apt-get install -y --no-install-recommends cowsay" --build-deps "$work/source"
STUB_BUILD_DEPS=unmet told build_deps_debian13 "These packages are missing: cowsay. Install them as root, then run this again:" \
    "  apt-get update && apt-get install -y --no-install-recommends cowsay" --build-deps "$work/source"
# Packages and build dependencies together: one command, each package once.
told all "These packages are missing: sl cowsay. Install them as root, then run this again:" \
    "  apt-get update && apt-get install -y --no-install-recommends sl cowsay" --build-deps "$work/source" sl cowsay
STUB_BUILD_DEPS=met need build_deps_met "$stubs:$PATH" lets-in --build-deps "$work/source"
check build_deps_met "ended with $(cat "$work/build_deps_met.status"), want 0: $(said build_deps_met)" \
    test "$(cat "$work/build_deps_met.status")" = 0
check build_deps_met "it ran: $(tr '\n' '|' <"$work/build_deps_met.log")" \
    test "$(cat "$work/build_deps_met.log")" = "dpkg-checkbuilddeps "

# An install that was cut short: mended through sudo before anything is
# installed, and said; for a user who cannot install, the command mends it
# first.
# mended CASE SAID CALLS ARGUMENT...: scripts/need given ARGUMENTs as a
# user whom sudo lets in, after an install cut short (the stubs told so by
# the caller's environment): ends with 0, says SAID, and its calls through
# sudo begin with CALLS, each ended by "|".
mended() {
    local name=$1 said_line=$2 calls=$3 got
    shift 3
    need "$name" "$stubs:$PATH" lets-in "$@"
    check "$name" "ended with $(cat "$work/$name.status"), want 0: $(said "$name")" test "$(cat "$work/$name.status")" = 0
    check "$name" "it did not say so: $(said "$name")" grep -qxF -- "$said_line" "$work/$name.out"
    got=$(grep -e '^sudo env' "$work/$name.log" | tr '\n' '|')
    check "$name" "the calls through sudo: $got" test "${got:0:${#calls}}" = "$calls"
}
as_root="sudo env DEBIAN_FRONTEND=noninteractive"
STUB_INTERRUPTED=yes mended interrupted_lets_in "need: an earlier install was cut short: dpkg --configure -a" \
    "$as_root dpkg --configure -a|$as_root apt-get update -qq|" sl
STUB_INTERRUPTED=yes told interrupted "These packages are missing: sl. Install them as root, then run this again:" \
    "  dpkg --configure -a; apt-get update && apt-get install -y --no-install-recommends sl" sl

# A package that dpkg was stopped unpacking, which dpkg --configure -a
# refuses: apt installs it again with the packages missing; for a user who
# cannot install, the command does, whatever dpkg --configure -a ends with.
STUB_REINSTREQ="libc-bin libc6" mended again_lets_in \
    "need: installing again what an install cut short left halfway: libc-bin libc6" \
    "$as_root dpkg --configure -a|$as_root apt-get update -qq|$as_root apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends --reinstall libc-bin libc6 sl|" sl
STUB_REINSTREQ="libc-bin libc6" told again "These packages are missing: sl. Install them as root, then run this again:" \
    "  dpkg --configure -a; apt-get update && apt-get install -y --no-install-recommends --reinstall libc-bin libc6 sl" sl
# With only build dependencies missing, the package is installed again on
# its own, before apt-get build-dep, and no empty list is said.
STUB_REINSTREQ=libc-bin need again_build_deps "$stubs:$PATH" lets-in --build-deps "$work/source"
check again_build_deps "ended with $(cat "$work/again_build_deps.status"), want 0: $(said again_build_deps)" \
    test "$(cat "$work/again_build_deps.status")" = 0
check again_build_deps "it said an empty list: $(said again_build_deps)" \
    test -z "$(grep -x "need: installing:" "$work/again_build_deps.out")"
check again_build_deps "the installs: $(grep '^apt-get' "$work/again_build_deps.log" | tr '\n' '|')" \
    test "$(grep '^apt-get install\|^apt-get build-dep' "$work/again_build_deps.log" | tr '\n' '|')" = \
    "apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends --reinstall libc-bin|apt-get build-dep -y -q -o Dpkg::Use-Pty=0 --no-install-recommends $folder|"
# Any other failure of dpkg --configure -a ends it, before apt runs.
STUB_INTERRUPTED=yes STUB_CONFIGURE=fails need configure_fails "$stubs:$PATH" lets-in sl
check configure_fails "ended with $(cat "$work/configure_fails.status"), want 1: $(said configure_fails)" \
    test "$(cat "$work/configure_fails.status")" = 1
check configure_fails "apt-get ran after dpkg --configure -a failed: $(tr '\n' '|' <"$work/configure_fails.log")" \
    test -z "$(grep '^apt-get' "$work/configure_fails.log")"

# At a terminal, a user whom sudo refuses without a password is not asked
# for one: sudo would ask three times, and then say nothing of the command.
: >"$work/terminal.log"
status=0
STUB_LOG=$work/terminal.log STUB_SUDO=refuses PATH="$stubs:$PATH" \
    script -qec "$src/scripts/need sl" /dev/null >"$work/terminal.out" 2>&1 </dev/null || status=$?
check terminal "ended with $status, want 1: $(tr '\n' '|' <"$work/terminal.out")" test "$status" = 1
check terminal "sudo was asked more than sudo -n true: $(tr '\n' '|' <"$work/terminal.log")" \
    test "$(grep '^sudo' "$work/terminal.log" | tr '\n' '|')" = "sudo -n true|"
check terminal "it printed no command for root: $(tr '\n' '|' <"$work/terminal.out")" \
    grep -q "^  apt-get update && apt-get install -y --no-install-recommends sl" "$work/terminal.out"

# Before dpkg-dev is installed, the build dependencies by name, from
# debian/control: the first of alternatives that apt knows, without
# versions, architectures, build profiles or qualifiers, and debhelper for
# debhelper-compat.
mkdir -p "$work/fresh/debian"
cat >"$work/fresh/debian/control" <<'CONTROL'
Source: fresh
Build-Depends: debhelper-compat (= 13),
               nosuch-dev | libfltk1.3-dev | libfltk1.4-dev,
               libgtest-dev <!nocheck>,
               pasmo:native <!nocheck>, valgrind [amd64 arm64],
Standards-Version: 4.7.4

Package: fresh
Depends: cowsay
CONTROL
rm "$work/no-sudo/dpkg-checkbuilddeps"
STUB_KNOWN="libfltk1.3-dev libfltk1.4-dev" need fresh "$work/no-sudo" none --build-deps "$work/fresh"
check fresh "ended with $(cat "$work/fresh.status"), want 1: $(said fresh)" test "$(cat "$work/fresh.status")" = 1
check fresh "it said: $(said fresh)" grep -qxF -- \
    "These packages are missing: debhelper libfltk1.3-dev libgtest-dev pasmo valgrind. Install them as root, then run this again:" \
    "$work/fresh.out"

# --fltk: the FLTK that is installed, else the newest that apt knows.
for case in ":libfltk1.3-dev libfltk1.4-dev:libfltk1.4-dev" ":libfltk1.3-dev:libfltk1.3-dev" \
    "libfltk1.3-dev:libfltk1.3-dev libfltk1.4-dev:libfltk1.3-dev" "libfltk1.4-dev:libfltk1.3-dev:libfltk1.4-dev"; do
    IFS=: read -r installed known want <<<"$case"
    got=$(STUB_INSTALLED=$installed STUB_KNOWN=$known PATH="$stubs:$PATH" "$src/scripts/need" --fltk)
    check fltk "${installed:-no FLTK} installed, apt knowing $known: --fltk said $got, want $want" test "$got" = "$want"
done

# Without apt's lists (a new machine), the newest FLTK of the release, by
# os-release's codename (scripts/fltk.sh), which testing and unstable have
# too.
. "$src/scripts/fltk.sh"
for case in bookworm:libfltk1.3-dev trixie:libfltk1.4-dev forky:libfltk1.4-dev :libfltk1.4-dev; do
    IFS=: read -r codename want <<<"$case"
    got=$(fltk_of_release "$codename")
    check fltk "the newest FLTK of ${codename:-a release without a codename}: $got, want $want" test "$got" = "$want"
done
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
want=$(fltk_of_release "$codename")
got=$(STUB_INSTALLED='' STUB_KNOWN='' PATH="$stubs:$PATH" "$src/scripts/need" --fltk)
check fltk "no FLTK installed nor known to apt, on ${codename:-a release without a codename}: --fltk said $got, want $want" \
    test "$got" = "$want"

# What scripts/test installs, asked of need in one call: the build
# dependencies among it, FLTK, every machine's packages and tools, and the
# Wayland tools where FLTK is 1.4.
mkdir -p "$work/suite/scripts"
cp -r "$src/scripts/suite.sh" "$src/scripts/speed.sh" "$src/scripts/machine.sh" "$src/scripts/machines" "$work/suite/scripts/"
cat >"$work/suite/scripts/need" <<'NEED'
#!/bin/sh
# need: says which FLTK --fltk chooses (STUB_FLTK), and logs every other call,
# then fails where STUB_NEED_FAILS is set.
[ "$1" != --fltk ] || { echo "$STUB_FLTK"; exit 0; }
echo "need $*" >>"$STUB_LOG"
[ -z "${STUB_NEED_FAILS:-}" ] || exit 1
NEED
chmod +x "$work/suite/scripts/need"
for fltk in libfltk1.3-dev libfltk1.4-dev; do
    : >"$work/suite.log"
    (cd "$work/suite" && . scripts/suite.sh && STUB_FLTK=$fltk STUB_LOG=$work/suite.log need_test_tools)
    calls=$(tr '\n' '|' <"$work/suite.log")
    check "test_tools_$fltk" "need was called $(wc -l <"$work/suite.log") times, want once: $calls" test "$(wc -l <"$work/suite.log")" = 1
    for word in "--build-deps ." @fltk valgrind clang lintian git $(cd "$src" && . scripts/machine.sh &&
        for m in $(machines); do "${m}_packages"; "${m}_tool_packages"; done); do
        check "test_tools_$fltk" "it asked need for no $word: $calls" grep -q -- " $word\( \|\$\)" "$work/suite.log"
    done
    for word in sway grim wtype jq libdecor-0-plugin-1-cairo; do
        if [ "$fltk" = libfltk1.4-dev ]; then
            check "test_tools_$fltk" "with FLTK 1.4 it asked need for no $word: $calls" grep -qw -- "$word" "$work/suite.log"
        else
            check "test_tools_$fltk" "with FLTK 1.3 it asked need for $word: $calls" test -z "$(grep -w -- "$word" "$work/suite.log")"
        fi
    done
done

# machine_run_packages: every machine's emulator and ROM and the tools of
# its run, each once.
got=$(cd "$src" && . scripts/machine.sh && machine_run_packages | LC_ALL=C sort | paste -s -d ' ')
# shellcheck disable=SC2046  # the packages, a word each
want=$(cd "$src" && . scripts/machine.sh && for m in $(machines); do
    printf '%s\n' $("${m}_packages") $("${m}_tool_packages"); done | LC_ALL=C sort -u | paste -s -d ' ')
check machine_run_packages "got $got, want $want" test "$got" = "$want"
# What scripts/demo asks need for, in one call that fails as for a user who
# cannot install (the demo then ends with it, before it builds): the
# preview's tools and what each machine's run takes.
cp "$src/scripts/demo" "$src/scripts/help.sh" "$src/scripts/private-x.sh" "$src/scripts/stop.sh" "$src/scripts/speed.sh" \
    "$work/suite/scripts/"
: >"$work/demo.log"
status=0
STUB_LOG=$work/demo.log STUB_NEED_FAILS=yes bash "$work/suite/scripts/demo" >"$work/demo.out" 2>&1 || status=$?
calls=$(tr '\n' '|' <"$work/demo.log")
check demo_needs "the demo ended with $status, want need's 1: $(tr '\n' '|' <"$work/demo.out")" test "$status" = 1
check demo_needs "need was called $(wc -l <"$work/demo.log") times, want once: $calls" test "$(wc -l <"$work/demo.log")" = 1
for word in build-essential cmake @fltk xvfb xdotool x11-utils $want; do
    check demo_needs "it asked need for no $word: $calls" grep -q -- " $word\( \|\$\)" "$work/demo.log"
done

need help "$stubs:$PATH" lets-in --help
check help "ended with $(cat "$work/help.status"), want 0" test "$(cat "$work/help.status")" = 0
check help "it began: $(head -n 1 "$work/help.out")" grep -qxF 'Usage: scripts/need [--build-deps FOLDER] PACKAGE...' <(head -n 1 "$work/help.out")
check help "it ran: $(tr '\n' '|' <"$work/help.log")" test ! -s "$work/help.log"

checked
