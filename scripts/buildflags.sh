# shellcheck shell=bash
# Sourced by scripts/bench, which measures the programs built as the package
# builds them (debian/rules sets the same hardening for dpkg-buildpackage).
# debian_build_flags: exports the release's compiler and linker flags from
# dpkg-buildflags with every hardening feature on (fortified functions, stack
# protector, read-only relocations bound at start-up, PIE).  CMake does not
# read CPPFLAGS, so the preprocessor's flags join the compiler's; configure
# with CMAKE_BUILD_TYPE=None, which adds nothing of its own.
debian_build_flags() {
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
}
