#!/bin/bash
# scripts/need as a user who is not root, with the stubs of tests/stubs/ in
# place of id, sudo, dpkg-query, dpkg-checkbuilddeps and apt-get (no package
# installed, no build dependency met): a user whom sudo lets in gets the
# packages installed through it; a user without sudo, and one whom sudo
# refuses, gets nothing installed, the one command to run as root, and
# status 1; the same for --build-deps FOLDER, which installs nothing where
# the build dependencies are met; --help installs nothing.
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
for tool in sh dirname sed grep flock env cat realpath; do
    ln -s "$(command -v "$tool")" "$work/no-sudo/$tool"
done
for stub in id dpkg-query dpkg-checkbuilddeps apt-get; do ln -s "$stubs/$stub" "$work/no-sudo/$stub"; done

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
told build_deps "The build dependencies of $folder are missing. Install them as root, then run this again:" \
    "  apt-get update && apt-get build-dep -y --no-install-recommends $folder" --build-deps "$work/source"
STUB_BUILD_DEPS=met need build_deps_met "$stubs:$PATH" lets-in --build-deps "$work/source"
check build_deps_met "ended with $(cat "$work/build_deps_met.status"), want 0: $(said build_deps_met)" \
    test "$(cat "$work/build_deps_met.status")" = 0
check build_deps_met "it ran: $(tr '\n' '|' <"$work/build_deps_met.log")" \
    test "$(cat "$work/build_deps_met.log")" = "dpkg-checkbuilddeps "

need help "$stubs:$PATH" lets-in --help
check help "ended with $(cat "$work/help.status"), want 0" test "$(cat "$work/help.status")" = 0
check help "it began: $(head -n 1 "$work/help.out")" grep -qx 'Usage: scripts/need PACKAGE...' <(head -n 1 "$work/help.out")
check help "it ran: $(tr '\n' '|' <"$work/help.log")" test ! -s "$work/help.log"

checked
