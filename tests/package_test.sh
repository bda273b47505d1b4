#!/bin/bash
# Manual pages, install rules and the Debian package.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR NOSLEEP_LIBRARY
set -u
src=$1 build=$2 nosleep=$3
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

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1)
check "cpack -G DEB succeeds: $(tail -n 3 "$work/cpack.log")" test $? = 0
deb=$(ls "$work/package"/*.deb 2>/dev/null | head -n1)
version=$(sed -n 's/^project(brunvel-sprite-modules VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the package is named after the project and its version ($deb)" \
    test "$(basename "$deb")" = "brunvel-sprite-modules_${version}_$(dpkg --print-architecture).deb"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/files"
check "the package holds the programs and the pages: $(tr '\n' ' ' <"$work/files")" \
    test "$(cat "$work/files")" = "./usr/bin/asm_module
./usr/bin/preview_module
./usr/share/man/man1/asm_module.1.gz
./usr/share/man/man1/preview_module.1.gz"
depends=$(dpkg-deb -f "$deb" Depends)
check "it depends on FLTK's runtime ($depends)" grep -q 'libfltk1\.3' <<<"$depends"
check "it depends on the C++ runtime ($depends)" grep -q 'libstdc++6' <<<"$depends"
check "apt-get can install it" apt-get install -s -qq "$deb" >/dev/null 2>&1

dpkg-deb -x "$deb" "$work/root"
printf '3\n3\n101\n010\n111\n' >"$work/sprite.txt"
LD_PRELOAD=$nosleep "$work/root/usr/bin/asm_module" "$work/sprite.txt" "$work/sprite.asm" >/dev/null
check "the packaged asm_module converts a sprite" grep -qx '  defb \$e0' "$work/sprite.asm"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
