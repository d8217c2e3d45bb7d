#!/bin/sh
# The line ends of the Windows programs: every line of text that one of them
# writes, on standard output or standard error, ends in CR LF, the step's
# report and the run log's message included. A table of commands, one for
# each kind of text of each program, run in one Wine prefix through Wine's
# cmd.exe with both streams sent to files; the stream that a command must
# write to is not empty.
#   line_ends.sh WINE_RUN CMD_EXE SHAPEGEN SHAPEGEN_RENDER SHAPEGEN_SCREEN SHAPEGEN_RECORD
set -eu
wine_run=$1
cmd_exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/wine_steps.sh
. "$(dirname "$0")/wine_steps.sh"
# The table's names for the programs.
program_path() {
    case $1 in
        shapegen) windows_path "$shapegen" ;;
        render) windows_path "$render" ;;
        screen) windows_path "$screen" ;;
        record) windows_path "$record" ;;
    esac
}
shapegen=$3
render=$4
screen=$5
record=$6

# One command a line: its name, the stream it must write (out, err, or - for
# a command that may write nothing), the program and its arguments. The steps
# run in this order, in one folder.
cat > "$work/steps" << 'STEPS'
shapegen-help out shapegen --help
shapegen-version out shapegen --version
shapegen-report out shapegen
shapegen-log-message err shapegen
render-line out render --seed 37867
render-digests out render --seeds 0-3 --digest
render-help out render --help
render-version out render --version
render-bad-option err render --seed
screen-create - screen create screen.scr --mode graphics
screen-snapshot out screen snapshot screen.scr screen.png
screen-help out screen --help
screen-version out screen --version
screen-exists err screen create screen.scr
record-new - record new RETURN.DTA counter_a=5
record-show out record show
record-show-json out record show --json
record-get out record get RETURN.DTA counter_a counter_b
record-help out record --help
record-version out record --version
record-bad-field err record get RETURN.DTA no_such_field
STEPS

# The step's run meets no display (Wine's DISPLAY unset, no SHAPEGEN_SCREEN):
# its report, "Illegal function call" at the mode set-up, on standard output;
# its run log is a folder, which it says on standard error.
mkdir "$work/steps-folder" "$work/steps-folder/log-folder"
{
    printf '@echo off\r\ncd /d %s\r\nset SHAPEGEN_LOG=log-folder\r\n' \
        "$(windows_path "$work/steps-folder")"
    while read -r name _stream program arguments; do
        printf '"%s" %s > %s.out 2> %s.err\r\necho %%ERRORLEVEL%% > %s.rc\r\n' \
            "$(program_path "$program")" "$arguments" "$name" "$name" "$name"
    done < "$work/steps"
} > "$work/steps-folder/steps.bat"
make_shared_folder "$work"
env -u DISPLAY -u WAYLAND_DISPLAY "$wine_run" "$cmd_exe" /c \
    "$(windows_path "$work/steps-folder/steps.bat")" > /dev/null 2>&1 || true

# Each stream's bytes: no LF without its CR, no CR without its LF, and a last
# line ended as the others.
line_ends_of() {
    python3 - "$1" << 'EOF'
import sys
data = open(sys.argv[1], "rb").read()
crlf = data.count(b"\r\n")
lone_lf, lone_cr = data.count(b"\n") - crlf, data.count(b"\r") - crlf
if lone_lf or lone_cr:
    print(f"{lone_lf} LF alone, {lone_cr} CR alone in {data[:120]!r}")
elif data and not data.endswith(b"\r\n"):
    print(f"the last line has no line end: {data[-60:]!r}")
EOF
}

while read -r name stream _program _arguments; do
    folder=$work/steps-folder
    [ -e "$folder/$name.rc" ] || { fail "$name" "did not run"; continue; }
    [ "$stream" = - ] || [ -s "$folder/$name.$stream" ] || fail "$name" "wrote nothing on standard $stream"
    for written in out err; do
        why=$(line_ends_of "$folder/$name.$written")
        [ -z "$why" ] || fail "$name" "standard $written: $why"
    done
done < "$work/steps"

exit_if_failed
echo "every line of $(wc -l < "$work/steps") commands' output ends in CR LF"
