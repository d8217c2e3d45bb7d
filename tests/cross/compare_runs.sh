#!/bin/sh
# A cross build's programs under qemu-user against the build machine's, on
# the same inputs, case by case: shapegen on a table of records and screen
# files, with the clock pinned by each side's own libfaketime, must end with
# the same status, print the same, and leave the same RETURN.DTA, CONTROL.DTA,
# screen file and run log (but for the run's wall time); then screen files
# made on each side are read on the other, byte for byte, and the record
# tool's commands do and print the same on both sides.
#   compare_runs.sh ARCH TARGET_BUILD NATIVE_BUILD
set -eu
architecture=$1
target=$(realpath "$2")
native=$(realpath "$3")
cross_run=$(realpath "$(dirname "$0")/../../scripts/cross-run")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sysroot=${SHAPEGEN_CROSS_SYSROOT:-/opt/shapegen-cross/$architecture}
target_faketime=$(find "$sysroot/usr/lib" -name libfaketime.so.1 | head -n 1)
native_faketime=$(find /usr/lib -path '*/faketime/libfaketime.so.1' | head -n 1)
record=$native/tools/shapegen-record
screen=$native/tools/shapegen-screen
failures=0

# One case: NAME, TIME (what the pinned clock says), SCREEN_MODE (graphics,
# text or none) and the fields of the return record (or "missing").
run_case() {
    name=$1 time=$2 mode=$3
    shift 3
    mkdir "$work/$name"
    for side in native target; do
        directory=$work/$name/$side
        mkdir "$directory"
        case $mode in
            graphics) "$screen" create "$directory/screen" --mode graphics ;;
            text) "$screen" create "$directory/screen" ;;
        esac
        if [ "$1" != missing ]; then
            "$record" new "$directory/RETURN.DTA" "$@"
        fi
    done
    (
        cd "$work/$name/native"
        SHAPEGEN_SCREEN=screen SHAPEGEN_LOG=$PWD/run.log FAKETIME="@$time" \
            LD_PRELOAD=$native_faketime "$native/driver/shapegen" > stdout 2> stderr < /dev/null ||
            echo "$?" > status
    )
    (
        cd "$work/$name/target"
        SHAPEGEN_SCREEN=screen SHAPEGEN_LOG=$PWD/run.log FAKETIME="@$time" \
            SHAPEGEN_CROSS_PRELOAD=$target_faketime "$cross_run" "$architecture" "$target/driver/shapegen" \
            > stdout 2> stderr < /dev/null || echo "$?" > status
    )
    for side in native target; do
        if [ "$compare_records_only" = yes ]; then
            rm -f "$work/$name/$side/screen" "$work/$name/$side/run.log"
        fi
        if [ -f "$work/$name/$side/run.log" ]; then
            sed 's/"wall_time_ms":[0-9]*/"wall_time_ms":-/' "$work/$name/$side/run.log" \
                > "$work/$name/$side/run.log.compared"
            rm "$work/$name/$side/run.log"
        fi
    done
    if ! diff -r "$work/$name/native" "$work/$name/target" > "$work/$name.diff"; then
        echo "$name: the $architecture run differs from the build machine's:"
        head -n 20 "$work/$name.diff"
        failures=$((failures + 1))
    fi
}

# On armhf the programs take the 64-bit time calls (_TIME_BITS=64), which
# Debian 12's libfaketime (0.9.10) does not catch there: the clock cannot be
# pinned. There the runs are compared by what does not follow the time: the
# records, the output and the exit status, not the screen's figure or the
# log's time and seed (the seed sweep covers armhf's figures).
compare_records_only=no
[ "$architecture" = armhf ] && compare_records_only=yes
run_case figure "2024-03-05 10:20:30" graphics check_flag=-1
run_case figure-at-midnight "2024-03-05 00:00:00" graphics check_flag=-1
run_case figure-last-second "2024-03-05 23:59:59" graphics check_flag=-1 counter_a=7 counter_b=9
run_case figure-on-text-screen "2024-03-05 10:20:30" text check_flag=-1
run_case no-check "2024-03-05 08:00:00" graphics check_flag=0 counter_a=100000 counter_b=3
run_case alarm "2024-03-05 12:00:00" graphics check_flag=-1 counter_a=5000 counter_b=12
run_case no-return-record "2024-03-05 10:20:30" graphics missing
run_case no-screen-file "2024-03-05 10:20:30" none check_flag=-1

# The record tool: the same commands, one by each side's tool, in two
# folders that start alike, must print the same, end alike and leave the
# same files.
mkdir "$work/records" "$work/records/native"
(
    cd "$work/records/native"
    "$record" new RETURN.DTA check_flag=-1 counter_a=5000 counter_b=12 'return_tag=OK\x01!'
    "$record" new CONTROL.DTA alarm_flag=set reported_limit=10 control_codes=02,03,03,03
    printf '0123456789' > short.dta
)
cp -R "$work/records/native" "$work/records/target"
step=0
while read -r command; do
    step=$((step + 1))
    for side in native target; do
        if [ $side = native ]; then
            tool="$record"
        else
            tool="$cross_run $architecture $target/tools/shapegen-record"
        fi
        # shellcheck disable=SC2086  # the command's words, as the table gives them
        (cd "$work/records/$side" && $tool $command > "../$side-$step.out" 2> "../$side-$step.err" ||
            echo "status $?" >> "../$side-$step.out")
    done
done << COMMANDS
show
show --json
get RETURN.DTA check_flag counter_a counter_b return_tag
get CONTROL.DTA alarm_flag control_codes
set RETURN.DTA counter_a=-7 counter_b=2147483647
show --json RETURN.DTA
new NEW.DTA --kind control alarm_flag=set
show short.dta
get missing.dta check_flag
set RETURN.DTA no_such_field=1
COMMANDS
for file in "$work"/records/native-*; do
    name=$(basename "$file")
    if ! cmp -s "$file" "$work/records/target-${name#native-}"; then
        echo "record tool, ${name#native-}: the $architecture tool differs:"
        diff "$file" "$work/records/target-${name#native-}" | head -n 10
        failures=$((failures + 1))
    fi
done
if ! diff -r "$work/records/native" "$work/records/target" > /dev/null; then
    echo "record tool: the files left differ on $architecture"
    failures=$((failures + 1))
fi

# Screen files each way: made and drawn into on one side, snapshot on both.
"$screen" create "$work/native.scr" --mode graphics
"$cross_run" "$architecture" "$target/tools/shapegen-screen" create "$work/target.scr" --mode graphics
for file in native target; do
    run_dir=$work/screens-$file
    mkdir "$run_dir"
    cp "$work/$file.scr" "$run_dir/screen"
    "$record" new "$run_dir/RETURN.DTA" check_flag=-1
    (cd "$run_dir" && SHAPEGEN_SCREEN=screen FAKETIME="@2024-03-05 10:20:30" \
        SHAPEGEN_CROSS_PRELOAD=$target_faketime "$cross_run" "$architecture" "$target/driver/shapegen" \
        > /dev/null 2>&1 < /dev/null) || true
    "$screen" snapshot "$run_dir/screen" "$run_dir/native.png" > "$run_dir/native.out"
    "$cross_run" "$architecture" "$target/tools/shapegen-screen" snapshot "$run_dir/screen" \
        "$run_dir/target.png" > "$run_dir/target.out"
    if ! cmp -s "$run_dir/native.png" "$run_dir/target.png" ||
        ! cmp -s "$run_dir/native.out" "$run_dir/target.out"; then
        echo "screen file made on the $file side: read differently on the two"
        failures=$((failures + 1))
    fi
done
if ! cmp -s "$work/native.scr" "$work/target.scr"; then
    echo "a new screen file differs between the two sides"
    failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
    echo "$failures of the $architecture comparisons failed"
    exit 1
fi
echo "shapegen and its screen files alike on $architecture and the build machine"
