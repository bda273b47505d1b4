#!/bin/bash
# Every shell script of the project, each checked alone by shellcheck at
# -S warning: each file whose first line names sh or bash (#! or a
# "# shellcheck shell=" line), and every *.sh file, which shellcheck then
# finds without its shell declared (SC2148).  A finding that is meant
# carries a disable comment with its reason.  Says each finding, and how many
# scripts it read; fails on a finding, when it found no script, or when
# scripts that it must read are not among those it found.  First the same
# check over a small tree of scripts with a finding each, which must fail
# and name each one.
# Usage: shellcheck_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# scripts_of DIR: the shell scripts of DIR, a NUL-terminated path each,
# but those of .git, build/ and a package build's obj-* folder.
scripts_of() {
    local f
    while IFS= read -r -d '' f; do
        case $f in
        *.sh) printf '%s\0' "$f" ;;
        *) head -n 1 -- "$f" 2>/dev/null | grep -qE '^(#! */(usr/)?bin/(env +)?(ba)?sh( |$)|# shellcheck shell=(ba)?sh$)' &&
            printf '%s\0' "$f" ;;
        esac
    done < <(find "$1" -type d \( -name .git -o -path "$1/build" -o -name 'obj-*' \) -prune -o -type f -print0)
}

# check_tree DIR: shellcheck over the scripts of DIR; says each finding
# (FAIL PATH: ...) and the counts, and writes the paths it read, relative
# to DIR, a line each, to $work/read; fails on a finding or no script.
check_tree() {
    local scripts=() f out findings=0 failed=0
    mapfile -t -d '' scripts < <(scripts_of "$1")
    printf '%s\n' "${scripts[@]#"$1"/}" >"$work/read"
    if [ ${#scripts[@]} = 0 ]; then
        echo "FAIL: no script found in $1"
        return 1
    fi
    for f in "${scripts[@]}"; do
        out=$(shellcheck -S warning -f gcc -- "$f" 2>&1) && continue
        failed=$((failed + 1))
        findings=$((findings + $(printf '%s\n' "$out" | grep -c .)))
        echo "FAIL ${f#"$1"/}: ${out:-shellcheck failed and said nothing}" | sed '2,$s/^/    /'
    done
    echo "shellcheck -S warning: ${#scripts[@]} scripts, $findings findings in $failed of them"
    [ "$failed" = 0 ]
}

# The check itself, over scripts of each kind with a finding each: under a
# hidden folder, for sh, through env, a sourced file with its shell
# declared, and a *.sh file without.
bad=0
mkdir -p "$work/tree/.ci" "$work/tree/lib"
printf '#!/bin/bash\nx=$(ls $HOME)\n' >"$work/tree/.ci/run"
printf '#!/bin/sh\ncd /tmp\nrm -rf $1/*\n' >"$work/tree/installer"
printf '#!/usr/bin/env bash\nunused=1\n' >"$work/tree/tool"
printf '# shellcheck shell=bash\nlocal_var=$(false)\nexport local_var\necho $undefined_here\n' >"$work/tree/lib/helpers"
printf 'echo sourced\n' >"$work/tree/lib/plain.sh"
printf 'not a script\n' >"$work/tree/notes"
if said=$(check_tree "$work/tree"); then
    echo "FAIL self-test: a tree of scripts with findings passed; it said: $said"
    bad=1
fi
for f in .ci/run installer tool lib/helpers lib/plain.sh; do
    grep -q "^FAIL $f: " <<<"$said" ||
        { echo "FAIL self-test: no finding said for $f; it said: $said"; bad=1; }
done
! grep -q '^FAIL notes: ' <<<"$said" || { echo "FAIL self-test: notes, no script, was checked"; bad=1; }

check_tree "$src" || bad=1
for f in .ci/run scripts/need scripts/stop.sh scripts/lintian-older tests/stubs/dpkg; do
    grep -qxF "$f" "$work/read" || { echo "FAIL: $f was not among the scripts read"; bad=1; }
done
exit "$bad"
