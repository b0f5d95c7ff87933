#!/usr/bin/env bash
# valgrind memcheck over the native renderer: 24 loud frames (levels 127/127,
# every sphere of the scene) to PNG frames, a contact sheet and checksums, on
# two threads, so that both threads trace frames and the sheet has more than
# one row of them. Any error or leak fails.
#   renderer_memcheck.sh TALLIX_RENDER LOUD_WAVEFORM
set -euo pipefail
render=$1 loud=$2
frames=24
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
record=$(stat -c %s "$loud")
(( record % 1152 == 0 )) || { echo "$loud is not whole 1152-byte frames" >&2; exit 1; }
per_file=$(( record / 1152 ))
for _ in $(seq $(( (frames + per_file - 1) / per_file ))); do cat "$loud"; done | head -c $(( frames * 1152 )) > "$work/loud.u8"
valgrind --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --show-leak-kinds=definite,indirect,possible --quiet \
  "$render" --waveform "$work/loud.u8" --out "$work/frames" --contact-sheet "$work/sheet.png" --checksums --jobs 2 --quiet \
  > "$work/checksums.txt"
lines=$(wc -l < "$work/checksums.txt")
[[ $lines -eq $frames ]] || { echo "expected $frames checksum lines, got $lines" >&2; exit 1; }
echo "memcheck: $frames loud frames, no errors, no leaks"
