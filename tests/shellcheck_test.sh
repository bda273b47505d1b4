#!/bin/bash
# Every shell script of the project, each checked alone by shellcheck at
# -S warning: each file whose first line names sh or bash (#! or a
# "# shellcheck shell=" line), and every *.sh file, which shellcheck then
# finds without its shell declared (SC2148).  A finding that is meant
# carries a disable comment with its reason.  Says each finding, and how many
# scripts it read; ends with 1 on a finding, or when it found no script.
# Usage: shellcheck_test.sh SOURCE_DIR
set -u
src=$1
scripts=()
while IFS= read -r -d '' f; do
    case $f in
    *.sh) scripts+=("$f") ;;
    *) head -n 1 -- "$f" 2>/dev/null | grep -qE '^(#! */(usr/)?bin/(env +)?(ba)?sh( |$)|# shellcheck shell=(ba)?sh$)' &&
        scripts+=("$f") ;;
    esac
done < <(find "$src" -type d \( -name .git -o -path "$src/build" -o -name 'obj-*' \) -prune -o -type f -print0)
if [ ${#scripts[@]} = 0 ]; then
    echo "FAIL: no script found in $src"
    exit 1
fi
findings=0 failed=0
for f in "${scripts[@]}"; do
    out=$(shellcheck -S warning -f gcc -- "$f" 2>&1) && continue
    failed=$((failed + 1))
    findings=$((findings + $(printf '%s\n' "$out" | grep -c .)))
    echo "FAIL ${f#"$src"/}: ${out:-shellcheck failed and said nothing}" | sed '2,$s/^/    /'
done
echo "shellcheck -S warning: ${#scripts[@]} scripts, $findings findings in $failed of them"
[ "$failed" = 0 ]
