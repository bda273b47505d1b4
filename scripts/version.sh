# shellcheck shell=bash
# Sourced by the scripts that make releases and source packages: the
# project's name and upstream version stand once, in the project() line of
# CMakeLists.txt; the Debian version (debian/changelog) is that upstream
# version and a Debian revision.

# project_of TOP REF: "NAME VERSION" from the project() line of REF's
# CMakeLists.txt in the repository TOP, or nothing where it has none.
project_of() {
    git -C "$1" show "$2:CMakeLists.txt" 2>/dev/null |
        sed -n 's/^project(\([a-z0-9-]*\) VERSION \([0-9][0-9.]*\) .*/\1 \2/p'
}
