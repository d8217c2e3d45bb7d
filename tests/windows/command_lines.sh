#!/bin/sh
# The command-line conventions of the four Windows programs under Wine, as a
# table run in one Wine prefix: /? is the help, as -h and --help are, and
# runs nothing (shapegen.exe makes no record); a unique prefix stands for its
# option; --help and --version take no value; and either into a full device
# ends with status 1 and the reason.
#   command_lines.sh WINE_RUN CMD_EXE PROGRAM_DIR...   (the folders of the .exe files)
set -eu
wine_run=$1
cmd_exe=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/wine_steps.sh
. "$(dirname "$0")/wine_steps.sh"

programs="shapegen shapegen-render shapegen-screen shapegen-record"
# One case a line: its name, what it must end with (help, version, usage), then
# the arguments.
cat > "$work/cases" <<'CASES'
slash help /?
dash help -h
long help --help
prefix help --he
version version --version
version-prefix version --vers
help-value usage --help=yes
version-value usage --version=1
CASES

mkdir "$work/run"
for program in $programs; do
    found=""
    for folder in "$@"; do
        [ -e "$folder/$program.exe" ] && found="$folder/$program.exe"
    done
    [ -n "$found" ] || { echo "no $program.exe in $*"; exit 1; }
    cp "$found" "$work/run/"
done
{
    printf '@echo off\r\ncd /d %s\r\n' "$(windows_path "$work/run")"
    for program in $programs; do
        while read -r name ending arguments; do
            step="$program-$name"
            printf '"%s.exe" %s > %s.out 2> %s.err\r\necho %%ERRORLEVEL%% > %s.rc\r\n' \
                "$program" "$arguments" "$step" "$step" "$step"
        done < "$work/cases"
    done
} > "$work/run/steps.bat"
make_shared_folder "$work"
"$wine_run" "$cmd_exe" /c "$(windows_path "$work/run/steps.bat")" > /dev/null 2>&1 || true

for program in $programs; do
    while read -r name ending arguments; do
        step="$work/run/$program-$name"
        status=$(step_status "$step")
        output=$(tr -d '\r' < "$step.out")
        errors=$(tr -d '\r' < "$step.err")
        case $ending in
            help)
                [ "$status" = 0 ] || fail "$program $arguments" "exit status $status"
                case $output in
                    "Usage: $program"*) ;;
                    *) fail "$program $arguments" "no help: $(head -c 80 "$step.out")" ;;
                esac
                [ -z "$errors" ] || fail "$program $arguments" "says $errors"
                ;;
            version)
                [ "$status" = 0 ] || fail "$program $arguments" "exit status $status"
                case $output in
                    "$program "[0-9]*"
Copyright (C) "*) ;;
                    *) fail "$program $arguments" "no version: $(head -c 80 "$step.out")" ;;
                esac
                ;;
            usage)
                [ "$status" = 2 ] || fail "$program $arguments" "exit status $status"
                [ -z "$output" ] || fail "$program $arguments" "printed $output"
                case $errors in
                    "$program: --"*" takes no value
Try '$program --help'.") ;;
                    *) fail "$program $arguments" "says $errors" ;;
                esac
                ;;
        esac
    done < "$work/cases"
    cmp -s "$work/run/$program-slash.out" "$work/run/$program-long.out" ||
        fail "$program /?" "prints otherwise than --help"
done
# The help and the version into a full device: the batch's own standard
# output, which each program inherits, is /dev/full.
{
    printf '@echo off\r\ncd /d %s\r\n' "$(windows_path "$work/run")"
    for program in $programs; do
        for option in --help --version; do
            printf '"%s.exe" %s 2> %s-full%s.err\r\necho %%ERRORLEVEL%% > %s-full%s.rc\r\n' \
                "$program" "$option" "$program" "$option" "$program" "$option"
        done
    done
} > "$work/run/full.bat"
make_shared_folder "$work"
"$wine_run" "$cmd_exe" /c "$(windows_path "$work/run/full.bat")" > /dev/full 2>&1 || true
for program in $programs; do
    for option in --help --version; do
        step="$work/run/$program-full$option"
        status=$(step_status "$step")
        [ "$status" = 1 ] || fail "$program $option > /dev/full" "exit status $status"
        case $(tr -d '\r' < "$step.err") in
            "$program: standard output: "*) ;;
            *) fail "$program $option > /dev/full" "says $(cat "$step.err")" ;;
        esac
    done
done
for record in RETURN.DTA CONTROL.DTA; do
    [ ! -e "$work/run/$record" ] || fail "$record" "made by a help or a version"
done

exit_if_failed
echo "the four programs follow the conventions under Wine: $(wc -l < "$work/cases") cases each"
