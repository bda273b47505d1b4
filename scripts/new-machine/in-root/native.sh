# shellcheck shell=bash
# ARCH-native, in its root of ARCH: scripts/package builds the package
# there, under qemu-user as a whole; it is kept in build/package.
echo "--- $(dpkg --print-architecture): $(uname -m)"
status=0
scripts/package || status=$?
[ "$status" = 0 ] || fail "scripts/package ended with $status"
