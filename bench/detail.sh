#!/usr/bin/env bash
# The live viewer's detail mode: frames per second at 1280x720 and 1920x1080
# on 1, 2, 4 and every thread, over the demo track's frames and loud ones.
#   bench/detail.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target tallix_detail_bench >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Medians of five runs: these machines are noisy.
build/bench/bench/tallix_detail_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv "$@" 2>/dev/null | grep '_median' > "$out"
python3 - "$out" <<'PY' 2>/dev/null || cat "$out"
import csv, re, sys
print(f"{'frames':8} {'size':>10} {'threads':>8} {'ms/frame':>9} {'fps':>7}")
for r in csv.reader(open(sys.argv[1])):
    m = re.search(r'w:(\d+)/h:(\d+)/threads:\d+/loud:(\d+)', r[0])
    threads = re.search(r'(\d+) threads', r[7]).group(1)
    ms = float(r[2])
    print(f"{'loud' if m.group(3) == '1' else 'demo':8} {m.group(1) + 'x' + m.group(2):>10} {threads:>8} {ms:9.1f} {1000.0 / ms:7.1f}")
PY
