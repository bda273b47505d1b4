# shellcheck shell=sh
# Sourced by scripts/need and scripts/new-machine/lib.sh: which FLTK each
# Debian release offers, the one place that says it.

# fltk_of_release CODENAME: the newest FLTK development package of the
# Debian release CODENAME (os-release's VERSION_CODENAME, which unstable
# shares with testing): 1.4 from Debian 13 on; Debian 12 has 1.3 only.
fltk_of_release() {
    case $1 in
    bookworm) echo libfltk1.3-dev ;;
    *) echo libfltk1.4-dev ;;
    esac
}
