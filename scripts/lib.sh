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

# Xvfb as every script and test starts it: a private server listening on no
# TCP port, with one screen of SIZE (WIDTHxHEIGHTxDEPTH), a black root window
# and no reset when its last client leaves, and any further options (such as
# -extension MIT-SHM for a server without it). Its output goes to
# DIRECTORY/xvfb.log. It picks a free display number and tells it through a
# pipe in DIRECTORY (-displayfd); once it has, one line goes to standard
# output, ":N PID", and standard output is closed. The calling process
# becomes the server (exec), so PID is its own: its parent stops it by that
# pid and waits for it. A server that gives no number within 60 s is killed,
# and the reason goes to standard error instead of the line. Runs only in a
# process of its own, as scripts/start-xvfb.
#   serve_xvfb DIRECTORY SIZE [OPTION...]
serve_xvfb() {
    xvfb_directory=$1
    xvfb_size=$2
    shift 2
    xvfb_server=$$
    rm -f "$xvfb_directory/xvfb-number"
    mkfifo "$xvfb_directory/xvfb-number"
    (
        xvfb_number=$(timeout 60 head -n 1 < "$xvfb_directory/xvfb-number") || xvfb_number=
        rm -f "$xvfb_directory/xvfb-number"
        if [ -n "$xvfb_number" ]; then
            echo ":$xvfb_number $xvfb_server"
        else
            kill -KILL "$xvfb_server" 2> /dev/null || true
            echo "$(basename "$0"): Xvfb did not start; its log: $xvfb_directory/xvfb.log" >&2
        fi
    ) &
    exec Xvfb -displayfd 3 -screen 0 "$xvfb_size" -nolisten tcp -noreset -br "$@" \
        3> "$xvfb_directory/xvfb-number" > "$xvfb_directory/xvfb.log" 2>&1
}

# Starts Xvfb in the background as serve_xvfb does (same arguments) and sets
# xvfb_pid and display (":N"); ends the script when the server did not start.
#   start_xvfb DIRECTORY SIZE [OPTION...]
# shellcheck disable=SC2034  # xvfb_pid and display are for the caller
start_xvfb() {
    rm -f "$1/xvfb-started"
    mkfifo "$1/xvfb-started"
    "$root/scripts/start-xvfb" "$@" < /dev/null > "$1/xvfb-started" &
    xvfb_starter=$!
    read -r display xvfb_pid < "$1/xvfb-started" || display=
    rm -f "$1/xvfb-started"
    if [ -z "$display" ]; then
        wait "$xvfb_starter" || true
        echo "$(basename "$0"): Xvfb did not start" >&2
        exit 1
    fi
}
