#!/bin/bash
# The frame of the scripts that CI runs inside its new roots, without a
# root: scripts/new-machine/in-root/run.sh, in a copy of its folder, over
# small scripts, must say that a script ran to its end only when it did
# (not after an exit 0 halfway, a fail or a pipeline that failed), and
# in_new_root (scripts/new-machine/lib.sh) must give the root's script its
# parameters whole, spaces and quotes in them, with mmdebstrap and chroot
# stubbed.
# Usage: new_machine_test.sh SOURCE_DIR
set -u
src=$1
. "$(dirname "$0")/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ended="--- the script in the root ran to its end"

# run.sh over each SCRIPT of the table: its status, and whether it said it
# ran to its end.
#   script     body                        status  ran to its end
#   whole      echo whole                  0       yes
#   early      echo half; exit 0; echo x   0       no
#   failing    fail why                    1       no
#   piped      false | true; echo x        1       no
frame=$work/tree/scripts/new-machine/in-root
mkdir -p "$frame"
cp "$src/scripts/new-machine/in-root/run.sh" "$frame/"
printf 'echo whole\n' >"$frame/whole.sh"
printf 'echo half\nexit 0\necho never\n' >"$frame/early.sh"
printf 'fail "why"\necho never\n' >"$frame/failing.sh"
printf 'false | true\necho never\n' >"$frame/piped.sh"
while read -r name want said; do
    status=0
    out=$(bash "$frame/run.sh" "$name.sh" 2>&1) || status=$?
    check "$name" "run.sh ended with $status, want $want; it said: $(tr '\n' '|' <<<"$out")" test "$status" = "$want"
    if [ "$said" = yes ]; then
        check "$name" "run.sh did not say it ran to its end: $(tr '\n' '|' <<<"$out")" grep -qxF -- "$ended" <<<"$out"
    else
        check "$name" "run.sh said it ran to its end: $(tr '\n' '|' <<<"$out")" test -z "$(grep -xF -- "$ended" <<<"$out")"
    fi
done <<'EOF'
whole 0 yes
early 0 no
failing 1 no
piped 1 no
EOF
check failing "fail did not say why: $(bash "$frame/run.sh" failing.sh 2>&1 | tr '\n' '|')" \
    grep -qxF "FAILED: why" <(bash "$frame/run.sh" failing.sh 2>&1)

# in_new_root's parameters: mmdebstrap's stub runs each customize hook as
# mmdebstrap does (sh -c, the root's folder its $1), git's does nothing,
# and chroot's writes the arguments it got, a line each, and says the
# script ran to its end.
mkdir "$work/stubs"
cat >"$work/stubs/mmdebstrap" <<'EOF'
#!/bin/sh
root=$(mktemp -d)
for a in "$@"; do
    case $a in --customize-hook=*) sh -c "${a#--customize-hook=}" sh "$root" || exit 1 ;; esac
done
rm -rf "$root"
EOF
cat >"$work/stubs/chroot" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$CHROOT_ARGS"
echo "--- the script in the root ran to its end"
EOF
printf '#!/bin/sh\n' >"$work/stubs/git"
chmod +x "$work/stubs/"*
(
    # shellcheck disable=SC2034  # lib.sh's, read by its functions
    TOP=$src WORK=$work LOGS=$work MIRROR=http://mirror.invalid/debian
    . "$src/scripts/new-machine/lib.sh"
    PATH=$work/stubs:$PATH CHROOT_ARGS=$work/args \
        in_new_root trixie demo.sh "A=a b" "B=it's" 'C=x"y' 'D=$HOME `id`' >"$work/in_new_root.out" 2>&1
    echo "$?" >"$work/in_new_root.status"
)
check in_new_root "ended with $(cat "$work/in_new_root.status"), want 0: $(tr '\n' '|' <"$work/in_new_root.out")" \
    test "$(cat "$work/in_new_root.status")" = 0
for want in "A=a b" "B=it's" 'C=x"y' 'D=$HOME `id`' /root/sprite-modules/scripts/new-machine/in-root/run.sh demo.sh; do
    check in_new_root "the root's script was not given [$want] whole; chroot got: $(tr '\n' '|' 2>/dev/null <"$work/args")" \
        grep -sqxF -- "$want" "$work/args"
done
checked
