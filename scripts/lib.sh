# shellcheck shell=sh
# What the scripts share, in POSIX sh so that the sh and the bash scripts
# alike can source it:
#   . "$(dirname "$0")/lib.sh"
# It sets root, the source tree.

root=$(cd "$(dirname "$0")/.." && pwd)

# The build directory that a script's BUILD_DIR argument names: as given when
# it is absolute, else in the source tree; build/ when it is empty.
build_directory() {
    case ${1:-build} in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$root/${1:-build}" ;;
    esac
}

# Starts a private Xvfb server, listening on no TCP port, with one screen of
# the given size (WIDTHxHEIGHTxDEPTH) and any further options; its output goes
# to DIRECTORY/xvfb.log. It picks a free display number and tells it through
# a pipe in DIRECTORY. Sets xvfb_pid and display (":N"); ends the script when
# the server gives no number within 20 s.
#   start_xvfb DIRECTORY SIZE [OPTION...]
# shellcheck disable=SC2034  # xvfb_pid and display are for the caller
start_xvfb() {
    xvfb_directory=$1
    xvfb_size=$2
    shift 2
    rm -f "$xvfb_directory/number"
    mkfifo "$xvfb_directory/number"
    Xvfb -displayfd 3 -screen 0 "$xvfb_size" -nolisten tcp "$@" \
        3> "$xvfb_directory/number" > "$xvfb_directory/xvfb.log" 2>&1 &
    xvfb_pid=$!
    xvfb_number=$(timeout 20 head -n 1 < "$xvfb_directory/number") || xvfb_number=
    if [ -z "$xvfb_number" ]; then
        echo "$(basename "$0"): Xvfb did not start" >&2
        exit 1
    fi
    display=:$xvfb_number
}
