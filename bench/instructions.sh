#!/usr/bin/env bash
# Instructions a frame, built and traced at 175 x 90 (callgrind): the mean
# over the first FRAMES frames of the orbit (default 100), the angles
# advancing as in the player, and the first frame alone. Instructions, unlike
# times, do not depend on the machine's load.
#   bench/instructions.sh [silence] [middling] [127-127]   (default: all three)
#   FRAMES=n, PLAIN=1 (the plain trace's too, over FRAMES / 10 frames: slow)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-$(nproc)}" --target tallix_bench >/dev/null
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is needed (make deps)" >&2; exit 1; }

frames=${FRAMES:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions per frame of benchmark $1 over $2 frames.
perFrame() {
    TALLIX_BENCH_FRAMES=$2 valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect='*frameAt*' \
        build/bench/bench/tallix_bench --benchmark_filter="^$1(/iterations:[0-9]+)?\$" >/dev/null 2>&1
    local total
    total=$(callgrind_annotate "$work/cg.out" 2>/dev/null | grep -m1 'PROGRAM TOTALS' | awk '{gsub(",", "", $1); print $1}')
    echo $((total / $2))
}

printf '%-10s %14s %14s' frame "mean of $frames" "first"
[[ -n ${PLAIN:-} ]] && printf ' %16s %8s' "plain, mean" ratio
echo
(( $# > 0 )) || set -- silence middling 127-127
for frame in "$@"; do
    mean=$(perFrame "current/frame/$frame" "$frames")
    first=$(perFrame "current/frame/$frame" 1)
    printf '%-10s %14d %14d' "$frame" "$mean" "$first"
    if [[ -n ${PLAIN:-} ]]; then
        n=$(( frames / 10 > 0 ? frames / 10 : 1 ))
        plain=$(perFrame "plain/frame/$frame" "$n")
        printf ' %16d %7.1fx' "$plain" "$(awk -v p="$plain" -v m="$mean" 'BEGIN { print p / m }')"
    fi
    echo
done
