#!/bin/sh
# Draws seeds with the Windows shapegen-render under Wine and with a Linux one,
# and compares their lines, figure numbers and digests, seed by seed.
#   compare_renders.sh WINE_RUN WINDOWS_RENDER LINUX_RENDER A-B
set -eu
wine_run=$1
windows_render=$2
linux_render=$3
seeds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$linux_render" --seeds "$seeds" --digest > "$work/linux.txt"
"$wine_run" "$windows_render" --seeds "$seeds" --digest > "$work/windows-crlf.txt"
# Text on a Windows console ends its lines with CR LF.
tr -d '\r' < "$work/windows-crlf.txt" > "$work/windows.txt"
if ! cmp -s "$work/linux.txt" "$work/windows.txt"; then
    echo "The Windows render differs from Linux's (< Linux, > Windows):"
    diff "$work/linux.txt" "$work/windows.txt" | head -n 20
    exit 1
fi
echo "$(wc -l < "$work/linux.txt") seeds drawn alike on Windows and Linux"
