#!/bin/sh
# shapegen-record.exe under Wine against a Linux shapegen-record: the same
# table of commands run in two folders that start alike, one by each tool,
# must print the same lines on standard output and the same messages on
# standard error (the Windows lines end in CR LF, which line_ends.sh checks),
# end with the same status and leave the same files.
#   record_tools.sh WINE_RUN CMD_EXE WINDOWS_RECORD LINUX_RECORD
set -eu
wine_run=$1
cmd_exe=$2
windows_record=$3
linux_record=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/wine_steps.sh
. "$(dirname "$0")/wine_steps.sh"

# The files that both folders start with, made by the Linux tool.
mkdir "$work/start" "$work/start/a-folder"
(
    cd "$work/start"
    "$linux_record" new RETURN.DTA check_flag=-1 counter_a=5000 counter_b=12 'return_tag=OK\x01!'
    "$linux_record" new CONTROL.DTA alarm_flag=set reported_limit=10 control_codes=02,03,03,03
    printf '0123456789' > short.dta
    head -c 1500 /dev/zero | tr '\0' 'A' > long.dta
    printf 'other' > other.bin
)
cp -R "$work/start" "$work/linux"
cp -R "$work/start" "$work/windows"

# One step a line: its name, then the tool's arguments (split at blanks, as
# they are, with no other quoting).
cat > "$work/steps" <<'STEPS'
show-both show
show-json show --json
show-short-and-long show --kind return short.dta long.dta
show-table-control show CONTROL.DTA
show-missing-file show --kind control absent.dta
show-missing-folder show no-folder/RETURN.DTA
show-unknown-kind show other.bin
show-a-folder show --kind return a-folder
get-return get RETURN.DTA check_flag counter_a counter_b return_tag
get-control get CONTROL.DTA alarm_flag control_codes reported_limit
get-missing get --kind return absent.dta counter_a
get-no-field get RETURN.DTA no_such_field
get-fields-of-two get other.bin counter_a alarm_flag
set-fields set RETURN.DTA counter_b=123 return_tag=AB\x7FC
set-creates set made.dta --kind control alarm_flag=clear control_codes=02:03:03:04
set-kind-from-fields set short.dta counter_a=-7
set-not-a-number set RETURN.DTA counter_a=x
set-out-of-range set RETURN.DTA check_flag=70000
set-twice set RETURN.DTA counter_a=1 counter_a=2
new-cuts-long new long.dta --kind return counter_a=1
new-control new CONTROL.DTA alarm_flag=set
show-after show --json RETURN.DTA CONTROL.DTA
show-after-others show --json --kind return short.dta long.dta
show-after-made show --kind control made.dta
unknown-command frob
no-command --kind return
help --help
version --version
STEPS

set -f
(
    cd "$work/linux"
    while read -r name arguments; do
        status=0
        # shellcheck disable=SC2086
        "$linux_record" $arguments > "$name.out" 2> "$name.err" || status=$?
        echo "$status" > "$name.rc"
    done < "$work/steps"
)
set +f
make_shared_folder "$work"
run_windows_steps "$wine_run" "$cmd_exe" "$windows_record" "$work/windows" < "$work/steps"

# Lines, not line ends: the Windows ones end in CR LF.
while read -r name arguments; do
    linux_status=$(step_status "$work/linux/$name")
    windows_status=$(step_status "$work/windows/$name")
    [ "$linux_status" = "$windows_status" ] ||
        fail "$name" "exit status $windows_status on Windows, $linux_status on Linux"
    windows_out="$work/windows/$name.out-lf"
    tr -d '\r' < "$work/windows/$name.out" > "$windows_out" || true
    cmp -s "$work/linux/$name.out" "$windows_out" ||
        fail "$name" "standard output differs: $(diff "$work/linux/$name.out" "$windows_out" | head -n 6)"
    tr -d '\r' < "$work/windows/$name.err" > "$work/windows/$name.err-lf" || true
    cmp -s "$work/linux/$name.err" "$work/windows/$name.err-lf" ||
        fail "$name" "standard error differs: $(diff "$work/linux/$name.err" "$work/windows/$name.err-lf" | head -n 6)"
done < "$work/steps"
# The records that the commands left, byte for byte.
for file in RETURN.DTA CONTROL.DTA short.dta long.dta other.bin made.dta; do
    cmp -s "$work/linux/$file" "$work/windows/$file" || fail "$file" "differs after the commands"
done
[ ! -e "$work/windows/absent.dta" ] || fail absent.dta "made by a command that only reads"

exit_if_failed
echo "shapegen-record.exe and the Linux shapegen-record agree on $(wc -l < "$work/steps") commands"
