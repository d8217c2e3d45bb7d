#!/bin/sh
# shapegen-screen.exe under Wine against a Linux shapegen-screen, in one Wine
# prefix: screen files made on one side read on the other, byte for byte.
#   screen_tools.sh WINE_RUN CMD_EXE WINDOWS_SCREEN LINUX_SCREEN
set -eu
wine_run=$1
cmd_exe=$2
windows_screen=$3
linux_screen=$4
# Without a display, as the Linux tool's statuses are: show's window cannot
# open, and show ends with status 1 rather than waiting for its Escape.
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/windows/wine_steps.sh
. "$(dirname "$0")/wine_steps.sh"

# Made on Linux: a 320 x 200 screen with a few pixels of its own drawn into it
# (byte 800 on is the pixels; the counter stays even), and a text screen.
"$linux_screen" create "$work/linux-graphics.scr" --mode graphics
"$linux_screen" create "$work/linux-text.scr"
printf '\001\002\003\017\077\377' | dd of="$work/linux-graphics.scr" bs=1 seek=64000 conv=notrunc 2>/dev/null
printf '\005\005\005\005' | dd of="$work/linux-graphics.scr" bs=1 seek=900 conv=notrunc 2>/dev/null
"$linux_screen" snapshot "$work/linux-graphics.scr" "$work/linux-graphics-linux.png" > "$work/linux-graphics-linux.out"
"$linux_screen" snapshot "$work/linux-text.scr" "$work/linux-text-linux.png" > "$work/linux-text-linux.out"
printf 'not a screen file\n' > "$work/other.txt"

run_windows_steps "$wine_run" "$cmd_exe" "$windows_screen" "$work" <<STEPS
snapshot-linux-graphics snapshot linux-graphics.scr linux-graphics-windows.png
snapshot-linux-text snapshot linux-text.scr linux-text-windows.png
create-graphics create windows-graphics.scr --mode graphics
create-text create windows-text.scr
create-exists create windows-text.scr
create-force-other create other.txt --force --mode graphics
create-to-force create windows-force.scr
create-force-screen create windows-force.scr --force --mode graphics
snapshot-missing snapshot missing.scr out.png
snapshot-folder snapshot . out.png
snapshot-not-screen snapshot linux-graphics-linux.png out.png
show show linux-graphics.scr
show-missing show missing-show.scr
bad-command paint linux-graphics.scr
STEPS

# Exit status of each step as on Linux.
while read -r name status; do
    got=$(step_status "$work/$name")
    [ "$got" = "$status" ] || fail "$name" "exit status $got, not $status ($(cat "$work/$name.err" 2>/dev/null))"
done <<STATUSES
snapshot-linux-graphics 0
snapshot-linux-text 0
create-graphics 0
create-text 0
create-exists 2
create-force-other 0
create-to-force 0
create-force-screen 0
snapshot-missing 1
snapshot-folder 2
snapshot-not-screen 2
show 1
show-missing 1
bad-command 2
STATUSES

# The same bytes on both sides: the PNGs of the Linux files, the mode lines
# (a Windows line ends in CR LF), and the files that Windows made are the
# Linux tool's own for the same mode.
same() {
    cmp -s "$work/$2" "$work/$3" || fail "$1" "$2 and $3 differ"
}
same snapshot-linux-graphics linux-graphics-linux.png linux-graphics-windows.png
same snapshot-linux-text linux-text-linux.png linux-text-windows.png
for name in linux-graphics linux-text; do
    tr -d '\r' < "$work/snapshot-$name.out" > "$work/snapshot-$name.lf"
    same "snapshot-$name" "$name-linux.out" "snapshot-$name.lf"
done
"$linux_screen" create "$work/reference-graphics.scr" --mode graphics
"$linux_screen" create "$work/reference-text.scr"
same create-graphics reference-graphics.scr windows-graphics.scr
same create-text reference-text.scr windows-text.scr
same create-force-other reference-graphics.scr other.txt
# Rewritten in place: the same screen, its counter moved on to 2.
cp "$work/reference-graphics.scr" "$work/reference-rewritten.scr"
printf '\002' | dd of="$work/reference-rewritten.scr" bs=1 seek=16 conv=notrunc 2>/dev/null
same create-force-screen reference-rewritten.scr windows-force.scr
# Read back on Linux.
"$linux_screen" snapshot "$work/windows-graphics.scr" "$work/windows-graphics-linux.png" > /dev/null ||
    fail create-graphics "the Linux tool cannot read it"
[ ! -e "$work/missing-show.scr" ] || fail show-missing "made the file without a window to show it in"
for name in snapshot-missing snapshot-folder snapshot-not-screen show show-missing bad-command; do
    [ -s "$work/$name.err" ] || fail "$name" "says nothing on standard error"
done

exit_if_failed
echo "shapegen-screen.exe and the Linux shapegen-screen read and make the same screen files"
