# shellcheck shell=sh
# Sourced first by the scripts that people run.

# help_if_asked SCRIPT ARG...: where the first ARG is -h or --help, prints
# the comment at the top of SCRIPT (how to call it, what it installs, what
# it keeps) and ends with 0, before anything is installed or made.
help_if_asked() {
    case ${2:-} in
    -h | --help)
        awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
        exit 0
        ;;
    esac
}
