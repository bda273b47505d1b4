#!/bin/bash
# Manual pages, install rules and the Debian package: its contents, lintian
# (hardening included), apt, and a reproducible build (the sources built in
# two folders give the same bytes).
# Usage: package_test.sh SOURCE_DIR BUILD_DIR NOSLEEP_LIBRARY FLTK_SERIES
set -u
src=$1 build=$2 nosleep=$3 fltk=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

for page in asm_module preview_module; do
    groff -man -ww -z "$src/man/$page.1" 2>"$work/groff.err"
    check "$page.1 renders without a warning: $(cat "$work/groff.err")" test ! -s "$work/groff.err"
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/asm_module bin/preview_module share/man/man1/asm_module.1.gz \
    share/man/man1/preview_module.1.gz; do
    check "cmake --install puts $f" test -f "$work/prefix/$f"
done
check "the installed page is the page" cmp -s <(gzip -dc "$work/prefix/share/man/man1/asm_module.1.gz") \
    "$src/man/asm_module.1"

# The package is built from a copy of the sources, twice, in two folders of
# different depth, dated by the last commit as Debian's reproducible builds
# ask; both builds must give the same bytes.
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 1765670400)
export SOURCE_DATE_EPOCH
package() {  # package FOLDER: builds the package in FOLDER/src/build
    mkdir -p "$1/src"
    tar -C "$src" --exclude='./build*' -cf - . | tar -C "$1/src" -xf -
    "$1/src/scripts/package" "$1/src/build" >"$1/build.log" 2>&1
}
package "$work/a"
check "the package builds: $(tail -n 3 "$work/a/build.log")" test $? = 0
package "$work/b/one/level/deeper"
check "the package builds again: $(tail -n 3 "$work/b/one/level/deeper/build.log")" test $? = 0
deb=$(ls "$work"/a/src/build/*.deb 2>/dev/null | head -n1)
again=$(ls "$work"/b/one/level/deeper/src/build/*.deb 2>/dev/null | head -n1)
check "two builds in two folders give the same package" cmp "$deb" "$again"

version=$(sed -n 's/^project(brunvel-sprite-modules VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the package is named after the project and its version ($deb)" \
    test "$(basename "$deb")" = "brunvel-sprite-modules_${version}_$(dpkg --print-architecture).deb"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/files"
check "the package holds the programs, the pages, copyright and changelog: $(tr '\n' ' ' <"$work/files")" \
    test "$(cat "$work/files")" = "./usr/bin/asm_module
./usr/bin/preview_module
./usr/share/doc/brunvel-sprite-modules/changelog.gz
./usr/share/doc/brunvel-sprite-modules/copyright
./usr/share/man/man1/asm_module.1.gz
./usr/share/man/man1/preview_module.1.gz"
changelog_version=$(dpkg-parsechangelog -l "$src/packaging/changelog" -S Version)
check "the changelog's last entry is this version ($changelog_version)" \
    test "$changelog_version" = "$version"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
check "lintian passes: $(cat "$work/lintian.log")" test $? = 0
check "lintian reports no error or warning: $(cat "$work/lintian.log")" \
    test -z "$(grep -E '^[EW]: ' "$work/lintian.log")"
lintian --display-info --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro \
    "$deb" >"$work/hardening.log" 2>&1
check "built with the release's hardening flags: $(cat "$work/hardening.log")" \
    test -z "$(grep -E '^[EWI]: ' "$work/hardening.log")"
depends=$(dpkg-deb -f "$deb" Depends)
check "it depends on the runtime of FLTK $fltk ($depends)" grep -qE "(^|, )libfltk${fltk//./\\.}( |,|$)" <<<"$depends"
check "it depends on the C++ runtime ($depends)" grep -q 'libstdc++6' <<<"$depends"
check "apt-get can install it" apt-get install -s -qq "$deb" >/dev/null 2>&1

dpkg-deb -x "$deb" "$work/root"
printf '3\n3\n101\n010\n111\n' >"$work/sprite.txt"
LD_PRELOAD=$nosleep "$work/root/usr/bin/asm_module" "$work/sprite.txt" "$work/sprite.asm" >/dev/null
check "the packaged asm_module converts a sprite" grep -qx '  defb \$e0' "$work/sprite.asm"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
