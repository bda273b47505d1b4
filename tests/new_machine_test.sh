#!/bin/bash
# The frame of the scripts that CI runs inside its new roots, without a
# root: scripts/new-machine/in-root/run.sh, in a copy of its folder, over
# small scripts, must say that a script ran to its end only when it did
# (not after an exit 0 halfway, a fail or a pipeline that failed), and
# in_new_root (scripts/new-machine/lib.sh) must give the root's script its
# parameters whole, spaces and quotes in them, with mmdebstrap and chroot
# stubbed; the demo job's script must fail for each fault of the demo's,
# and the jobs choose by release as its FLTK and lintian need.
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
cp "$src/scripts/speed.sh" "$work/tree/scripts/"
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
    PATH=$work/stubs:$PATH CHROOT_ARGS=$work/args SPRITE_CORES=3 SPRITE_TIME_FACTOR=7 \
        in_new_root trixie demo.sh "A=a b" "B=it's" 'C=x"y' 'D=$HOME `id`' >"$work/in_new_root.out" 2>&1
    echo "$?" >"$work/in_new_root.status"
)
check in_new_root "ended with $(cat "$work/in_new_root.status"), want 0: $(tr '\n' '|' <"$work/in_new_root.out")" \
    test "$(cat "$work/in_new_root.status")" = 0
for want in "A=a b" "B=it's" 'C=x"y' 'D=$HOME `id`' SPRITE_CORES=3 SPRITE_TIME_FACTOR=7 \
    /root/sprite-modules/scripts/new-machine/in-root/run.sh demo.sh; do
    check in_new_root "the root's script was not given [$want] whole; chroot got: $(tr '\n' '|' 2>/dev/null <"$work/args")" \
        grep -sqxF -- "$want" "$work/args"
done

# in-root/demo.sh in the frame, over a stub of scripts/demo that keeps
# every file but DEMO_LEAVES_OUT and ends with DEMO_STATUS, and a stub of
# ldd: the job fails with the demo's own status, without a listing, and
# without any one file that it must keep, which are the listing, each
# machine's program and picture (scripts/machines/) and the preview's.
tree=$work/demo-tree
mkdir -p "$tree/scripts/new-machine/in-root" "$tree/bin" "$work/tmp"
cp "$src/scripts/new-machine/in-root/run.sh" "$src/scripts/new-machine/in-root/demo.sh" "$tree/scripts/new-machine/in-root/"
cp -r "$src/scripts/machine.sh" "$src/scripts/speed.sh" "$src/scripts/machines" "$tree/scripts/"
# shellcheck disable=SC2016  # the stub's own variables
printf '%s\n' '#!/bin/sh' 'mkdir -p build/demo/preview' ': >build/demo/preview/preview_module' \
    'for f in $DEMO_KEEPS; do [ "$f" = "$DEMO_LEAVES_OUT" ] || echo kept >"build/demo/$f"; done' \
    '[ -n "${DEMO_NO_LISTING:-}" ] || echo "  defb \$ff"' 'exit "$DEMO_STATUS"' >"$tree/scripts/demo"
printf '%s\n' '#!/bin/sh' 'echo "	libfltk.so.1.4 => /usr/lib/libfltk.so.1.4 (0x0)"' >"$tree/bin/ldd"
chmod +x "$tree/scripts/demo" "$tree/bin/ldd"
keeps="invader.asm preview.png $(. "$src/scripts/machine.sh" && for m in $(machines); do echo "invader.$("${m}_ext")" "$m.png"; done)"
demo_in_frame() {  # demo_in_frame NAME WANT_STATUS WANT_LINE [NAME=VALUE...]
    local name=$1 want=$2 line=$3 status=0 out
    shift 3
    rm -rf "$tree/build"
    out=$(env PATH="$tree/bin:$PATH" TMPDIR="$work/tmp" FLTK=1.4 DEMO_KEEPS="$keeps" DEMO_STATUS=0 "$@" \
        bash "$tree/scripts/new-machine/in-root/run.sh" demo.sh 2>&1) || status=$?
    check "demo_$name" "ended with $status, want $want; it said: $(tr '\n' '|' <<<"$out")" test "$status" = "$want"
    check "demo_$name" "no line \"$line\"; it said: $(tr '\n' '|' <<<"$out")" grep -qF -- "$line" <<<"$out"
}
demo_in_frame whole 0 "$ended"
demo_in_frame failing 1 "FAILED: the demo ended with 3" DEMO_STATUS=3
demo_in_frame no_listing 1 "FAILED: the demo printed no listing" DEMO_NO_LISTING=yes
for f in $keeps; do
    demo_in_frame "without_$f" 1 "FAILED: the demo kept no build/demo/$f" DEMO_LEAVES_OUT="$f"
done

# The jobs' choices by release, with the build and autopkgtest stubbed: the
# FLTK series, preview-wayland skipped where it is 1.3, and sbuild's lintian
# options, the older releases' told of both tags that they cannot know
# whatever lintian this machine has (a stub that knows every tag).
printf '#!/bin/sh\n' >"$work/stubs/lintian-explain-tags"
chmod +x "$work/stubs/lintian-explain-tags"
(
    # shellcheck disable=SC2034  # lib.sh's, read by its functions
    TOP=$src WORK=$work LOGS=$work
    . "$src/scripts/new-machine/lib.sh"
    . "$src/scripts/new-machine/jobs.sh"
    build_job() { :; }
    autopkgtest_in() { echo "$3"; }
    for release in bookworm trixie forky sid; do
        echo "$release $(fltk_of "$release") $(package_job "$release") $(PATH=$work/stubs:$PATH lintian_options "$release")"
    done
) >"$work/choices" 2>&1
older="--lintian-opt=--fail-on=error,warning --lintian-opt=--suppress-tags=alien-tag,newer-standards-version"
while read -r release want; do
    got=$(awk -v r="$release" '$1 == r { $1 = ""; sub(/^ /, ""); print }' "$work/choices")
    check "jobs_$release" "got \"$got\", want \"$want\"; all said: $(tr '\n' '|' <"$work/choices")" test "$got" = "$want"
done <<EOF
bookworm fltk1.3 SKIP $older
trixie fltk1.4 PASS $older
forky fltk1.4 PASS $older
sid fltk1.4 PASS --lintian-opt=-I --lintian-opt=--pedantic --lintian-opt=--fail-on=error,warning,info,pedantic
EOF
checked
