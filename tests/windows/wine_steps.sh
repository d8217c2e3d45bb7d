# shellcheck shell=sh
# Sourced by the tests that run a Windows tool's commands one after another
# in one Wine prefix, through Wine's cmd.exe: making the prefix once takes
# about 4 s, each command after it a fraction of a second.
#
#   make_shared_folder DIR       lets Wine's user (nobody, as root) into DIR
#   windows_path PATH            PATH as Wine sees it (Z:\...)
#   run_windows_steps WINE_RUN CMD_EXE TOOL DIR < STEPS
#       (DIR's parent folders must let Wine's user in)
#       STEPS: lines of "NAME ARGUMENT...": TOOL runs with the arguments in
#       DIR, its standard output to DIR/NAME.out, its standard error to
#       DIR/NAME.err and its exit status to DIR/NAME.rc.
#   step_status DIR/NAME         the exit status that the step NAME left
#   fail NAME WHY                says that NAME failed and why, and counts it
#   exit_if_failed               ends the test with status 1 after any failure

make_shared_folder() {
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$1"
    fi
    chmod -R a+rwX "$1"
}

windows_path() { printf "Z:%s" "$(realpath -m "$1")" | tr / "\\\\"; }

run_windows_steps() {
    _tool=$(windows_path "$3")
    {
        printf '@echo off\r\ncd /d %s\r\n' "$(windows_path "$4")"
        while read -r _name _line; do
            printf '"%s" %s > %s.out 2> %s.err\r\necho %%ERRORLEVEL%% > %s.rc\r\n' \
                "$_tool" "$_line" "$_name" "$_name" "$_name"
        done
    } > "$4/steps.bat"
    make_shared_folder "$4"
    "$1" "$2" /c "$(windows_path "$4/steps.bat")" > /dev/null 2>&1 || true
}

# The exit status that a step left, without cmd's CR and blanks.
step_status() { tr -d '\r ' < "$1.rc" 2>/dev/null || echo none; }

failures=0
fail() {
    echo "FAILED $1: $2"
    failures=$((failures + 1))
}

exit_if_failed() {
    if [ "$failures" -ne 0 ]; then
        exit 1
    fi
}
