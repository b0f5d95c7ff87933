#!/usr/bin/env bash
# valgrind memcheck over the native renderer: about 100 loud frames (levels
# 127/127, every sphere of the scene) to PNG frames, a contact sheet and
# checksums, on two threads. Any error or leak fails.
#   renderer_memcheck.sh VALGRIND TALLIX_RENDER LOUD_WAVEFORM
set -euo pipefail
valgrind=$1 render=$2 loud=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for _ in $(seq 34); do cat "$loud"; done > "$work/loud.u8"  # 102 frames
"$valgrind" --tool=memcheck --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --show-leak-kinds=definite,indirect,possible --quiet \
  "$render" --waveform "$work/loud.u8" --out "$work/frames" --contact-sheet "$work/sheet.png" --checksums --jobs 2 --quiet \
  > "$work/checksums.txt"
lines=$(wc -l < "$work/checksums.txt")
[[ $lines -eq 102 ]] || { echo "expected 102 checksum lines, got $lines" >&2; exit 1; }
echo "memcheck: 102 loud frames, no errors, no leaks"
