#!/bin/bash
# Manual pages, install rules and the Debian packages: their contents,
# lintian on the .changes (hardening included), apt, and reproducible builds
# (the built tree, built again in another folder, gives the same bytes);
# the Suggests and the machines' autopkgtests' dependencies against
# scripts/machines/.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR NOSLEEP_LIBRARY FLTK_SERIES
. "$(dirname "$0")/../scripts/stop.sh"
. "$(dirname "$0")/../scripts/speed.sh"
set -u
src=$1 build=$2 nosleep=$3 fltk=$4
work=$(mktemp -d)
stop_on_signals 'rm -rf "$work"'
export TMPDIR=$work  # lintian leaves files in it
passed=0
failed=0
check() {  # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

for page in asm_module.1 preview_module.1 brunvel-sprite.5; do
    groff -man -ww -z "$src/man/$page" 2>"$work/groff.err"
    check "$page renders without a warning: $(cat "$work/groff.err")" test ! -s "$work/groff.err"
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/asm_module bin/preview_module share/man/man1/asm_module.1 \
    share/man/man1/preview_module.1 share/man/man5/brunvel-sprite.5; do
    check "cmake --install puts $f" test -f "$work/prefix/$f"
done
version=$(sed -n 's/^project(brunvel-sprite-modules VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
for page in man1/asm_module.1 man1/preview_module.1 man5/brunvel-sprite.5; do
    th=$(head -n 1 "$work/prefix/share/man/$page")
    check "the installed $page carries the project's version $version: $th" \
        grep -qF " \"brunvel-sprite-modules $version\" " <<<"$th"
done

# The packages are built by scripts/package, from the committed tree of a
# clone of the sources with changes left uncommitted, upstream's and
# debian/'s, which must not be packaged; without running the tests again (the binaries do not depend on
# that), and on the run's cores (run_cores), as a build daemon's
# parallel=N builds.
# dpkg-buildpackage dates them by the changelog's last entry.  Each
# step's status is kept before its check: the words of a check are
# expanded first, and their $(...) would set $? to its own.
name=brunvel-sprite-modules
build_options="nocheck parallel=$(run_cores)"
git clone -q --no-hardlinks "$src" "$work/a/src"
echo 'not committed' >>"$work/a/src/examples/heart.txt"
echo '# not committed' >>"$work/a/src/debian/rules"
echo 'not committed' >"$work/a/src/untracked-file"
sed -i "s/^project($name VERSION $version /project($name VERSION 9.9.9 /" "$work/a/src/CMakeLists.txt"
DEB_BUILD_OPTIONS=$build_options waited "$work/a/src/scripts/package" >"$work/a/build.log" 2>&1
status=$?
check "the packages build: $(tail -n 15 "$work/a/build.log")" test $status = 0
out=$work/a/src/build/package
debian_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
# The source package, unpacked one level deeper and built again: neither
# the folder nor the build changes a byte of the packages.  That build, and
# lintian on the first build's .changes, run in the background while the
# first build's packages are checked (owned, scripts/stop.sh, whose ending
# stops them with all they started); each is waited for where its checks
# come: the second build's at the end.
again=$work/b/one/level/deeper
mkdir -p "$again"
dpkg-source -x "$out/${name}_$debian_version.dsc" "$again/$name-$version" >"$work/rebuild.log" 2>&1
DEB_BUILD_OPTIONS=$build_options owned env -C "$again/$name-$version" dpkg-buildpackage -us -uc -b \
    >>"$work/rebuild.log" 2>&1
# shellcheck disable=SC2154  # owned's (scripts/stop.sh)
rebuild=$owned_pid
changes=$out/${name}_${debian_version}_$arch.changes
# shellcheck disable=SC2046  # one option or none
owned lintian -I --pedantic $("$src/scripts/lintian-older" "$src") --fail-on error,warning "$changes" \
    >"$work/lintian.log" 2>&1
lintian=$owned_pid
# The Debian version is the upstream version (CMakeLists.txt's) and a
# Debian revision; NEWS's first entry is the upstream version's, on the
# changelog's day.
check "the changelog's last entry is upstream version $version with a Debian revision ($debian_version)" \
    grep -qE "^${version//./\\.}-[0-9]+$" <<<"$debian_version"
news=$(head -n 1 "$src/NEWS")
day=$(date -u -d "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Date)" +%F)
check "NEWS begins with this version, on the changelog's day $day ($news)" \
    test "$news" = "$name $version ($day)"
deb=$out/${name}_${debian_version}_$arch.deb
dbgsym=$out/$name-dbgsym_${debian_version}_$arch.deb
orig=$out/${name}_$version.orig.tar.xz
kept=$(cd "$out" && LC_ALL=C ls)
want=$(LC_ALL=C sort <<EOF
build.log
lintian.log
${name}-dbgsym_${debian_version}_$arch.deb
${name}_${debian_version}.debian.tar.xz
${name}_${debian_version}.dsc
${name}_${debian_version}_$arch.buildinfo
${name}_${debian_version}_$arch.changes
${name}_${debian_version}_$arch.deb
${name}_$version.orig.tar.xz
EOF
)
check "the build keeps exactly the packages and their logs: $(tr '\n' ' ' <<<"$kept")" test "$kept" = "$want"
check "the source package is 3.0 (quilt): $(grep '^Format:' "$out/${name}_$debian_version.dsc")" \
    grep -qx 'Format: 3.0 (quilt)' "$out/${name}_$debian_version.dsc"
# The upstream tarball is the release's (scripts/tarball of the tag
# vVERSION, or of HEAD where there is none): upstream's committed files
# under NAME-VERSION/, with debian/ and what was not committed left out.
ref=HEAD
! git -C "$src" rev-parse --verify --quiet "refs/tags/v$version" >/dev/null || ref=v$version
"$src/scripts/tarball" "$ref" "$work/release.tar.xz"
check "the .orig.tar.xz is the release tarball of $ref, byte for byte" cmp "$orig" "$work/release.tar.xz"
tar -tJf "$orig" | sed "s|^$name-$version/||; /\/$/d; /^$/d" | sort >"$work/orig.files"
git -C "$src" ls-tree -r --name-only "$ref" | grep -v '^debian/' | sort >"$work/committed.files"
check "the .orig.tar.xz holds the committed files but debian/: $(diff "$work/committed.files" "$work/orig.files" | head -n 5)" \
    cmp -s "$work/committed.files" "$work/orig.files"
dpkg-source -x "$out/${name}_$debian_version.dsc" "$work/unpacked" >/dev/null 2>&1
check "the source package holds no change left uncommitted: $(tail -n 1 "$work/unpacked/examples/heart.txt")" \
    cmp -s <(git -C "$src" show HEAD:examples/heart.txt) "$work/unpacked/examples/heart.txt"
check "the source package holds no untracked file" test ! -e "$work/unpacked/untracked-file"
git -C "$src" archive --prefix=debian/ HEAD:debian | tar -C "$work" -xf -
check "the source package's debian/ is HEAD's: $(diff -r "$work/debian" "$work/unpacked/debian" 2>&1 | head -n 5)" \
    diff -r -q "$work/debian" "$work/unpacked/debian"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/files"
# The fixed files, and every file of examples/.
check "the package holds the programs, the pages, the examples, copyright and changelog: $(tr '\n' ' ' <"$work/files")" \
    test "$(cat "$work/files")" = "$({ cat <<'FILES'
./usr/bin/asm_module
./usr/bin/preview_module
./usr/share/doc/brunvel-sprite-modules/NEWS.gz
./usr/share/doc/brunvel-sprite-modules/changelog.Debian.gz
./usr/share/doc/brunvel-sprite-modules/copyright
./usr/share/lintian/overrides/brunvel-sprite-modules
./usr/share/man/man1/asm_module.1.gz
./usr/share/man/man1/preview_module.1.gz
./usr/share/man/man5/brunvel-sprite.5.gz
FILES
    (cd "$src/examples" && ls) | sed 's|^|./usr/share/doc/brunvel-sprite-modules/examples/|'; } | sort)"
# The machines' autopkgtests draw with the installed examples: every file
# of examples/ in the folder they are given.
machine_examples=$(sed -n 's/^MACHINE_EXAMPLES=//p' "$src/debian/tests/machine")
installed=$(sed -n "s|^\.$machine_examples/||p" "$work/files" | LC_ALL=C sort | tr '\n' ' ')
check "the autopkgtests' examples, $machine_examples, hold all of examples/: $installed" \
    test "$installed" = "$(cd "$src/examples" && LC_ALL=C ls | tr '\n' ' ')"
# pasmo, and each machine's emulator and ROM (scripts/machines/).
suggests=$(dpkg-deb -f "$deb" Suggests)
want=$( (. "$src/scripts/machine.sh" && for m in $(machines); do "${m}_packages"; done; echo pasmo) |
    tr ' ' '\n' | LC_ALL=C sort | paste -s -d , | sed 's/,/, /g')
check "the package suggests what its examples use: $suggests, want $want" test "$suggests" = "$want"
# debian/tests/control, which autopkgtest reads as it stands (and
# grep-dctrl as it does), runs debian/tests/machine once for each machine
# of scripts/machines/ and for nothing else, each row depending on exactly
# the package (@), the machine's emulator and ROM and the tools of its run
# (NAME_packages and NAME_tool_packages), in any order.
control=$src/debian/tests/control
set_of() {  # set_of: the words of a list, comma- or space-separated, sorted, each once
    tr ', \t\n' '\n\n\n\n' | sed '/^$/d' | LC_ALL=C sort -u | paste -s -d ,
}
got=$(grep-dctrl -n -s Test-Command -e -F Test-Command '^debian/tests/machine ' "$control" |
    sed 's|^debian/tests/machine ||' | LC_ALL=C sort | paste -s -d ' ')
machine_names=$(. "$src/scripts/machine.sh" && machines | LC_ALL=C sort | paste -s -d ' ')
check "debian/tests/control runs debian/tests/machine once for each machine of scripts/machines/: got ${got:-none}, want $machine_names" \
    test "$got" = "$machine_names"
for machine in $machine_names; do
    got=$(grep-dctrl -n -s Depends -X -F Test-Command "debian/tests/machine $machine" "$control" | set_of)
    # shellcheck disable=SC2046  # the packages, a word each
    want=$(. "$src/scripts/machine.sh" && echo @ $("${machine}_packages") $("${machine}_tool_packages") | set_of)
    check "debian/tests/control's row of $machine depends on @, its packages and its tools (scripts/machines/$machine.sh): got ${got:-no row}, want $want" \
        test "$got" = "$want"
done
wait_owned "$lintian"
status=$?
check "lintian passes: $(cat "$work/lintian.log")" test $status = 0
check "lintian reports no error or warning: $(cat "$work/lintian.log")" \
    test -z "$(grep -E '^[EW]: ' "$work/lintian.log")"
check "lintian reports no hardening tag: $(cat "$work/lintian.log")" \
    test -z "$(grep -E '^[EWIP]: .* hardening-' "$work/lintian.log")"
check "lintian reports no manual page tag: $(cat "$work/lintian.log")" \
    test -z "$(grep -E '^[EWIP]: .* (manpage|man-page)' "$work/lintian.log")"
check "lintian finds the examples: $(cat "$work/lintian.log")" \
    test -z "$(grep -E 'package-does-not-install-examples' "$work/lintian.log")"
# The older lintians in CI's roots, which this machine's cannot stand for,
# are told both of what they cannot know.
older=$("$src/scripts/lintian-older" --any "$src")
check "lintian-older --any: $older" test "$older" = --suppress-tags=alien-tag,newer-standards-version
depends=$(dpkg-deb -f "$deb" Depends)
check "it depends on the runtime of FLTK $fltk ($depends)" grep -qE "(^|, )libfltk${fltk//./\\.}( |,|$)" <<<"$depends"
check "it depends on the C++ runtime ($depends)" grep -q 'libstdc++6' <<<"$depends"
check "apt-get can install it" apt-get install -s -qq "$deb" >/dev/null 2>&1

dpkg-deb -x "$deb" "$work/root"
for program in asm_module preview_module; do
    check "the packaged $program links the system's C++ runtime" \
        grep -q 'NEEDED.*\[libstdc++\.so\.6\]' <(readelf -d "$work/root/usr/bin/$program")
done
printf '3\n3\n101\n010\n111\n' >"$work/sprite.txt"
LD_PRELOAD=$nosleep "$work/root/usr/bin/asm_module" "$work/sprite.txt" "$work/sprite.asm" >/dev/null
check "the packaged asm_module converts a sprite" grep -qx '  defb \$e0' "$work/sprite.asm"

wait_owned "$rebuild"
status=$?
check "a second build of the source package, in another folder: $(tail -n 15 "$work/rebuild.log")" test $status = 0
for f in "$deb" "$dbgsym"; do
    check "the second build gives the same $(basename "$f")" cmp "$f" "$again/$(basename "$f")"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
