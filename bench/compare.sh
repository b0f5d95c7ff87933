#!/usr/bin/env bash
# Benchmarks the fast engine against the plain recursive trace of the same
# tree (Scene::trace, tracer/trace.cpp), both in one binary and one process,
# and prints the ratio per benchmark. Arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-$(nproc)}" --target tallix_bench >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# These machines are noisy: run every benchmark several times, the runs of
# all of them shuffled together, and keep medians.
build/bench/bench/tallix_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_format=csv "$@" 2>/dev/null | grep '_median' > "$out"
python3 - "$out" <<'PY' 2>/dev/null || awk -F, '{print $1, $3, $5}' "$out"
import csv, sys
rows = {r[0].strip('"').replace('_median', ''): float(r[3]) for r in csv.reader(open(sys.argv[1]))}
units = {r[0].strip('"').replace('_median', ''): r[4] for r in csv.reader(open(sys.argv[1]))}
print(f"{'benchmark':28} {'plain':>12} {'current':>12} {'speed-up':>9}")
for name in sorted(k[len('current/'):] for k in rows if k.startswith('current/')):
    cur, plain = rows['current/' + name], rows.get('plain/' + name)
    unit = units['current/' + name].strip('"')
    if plain:
        print(f"{name:28} {plain:10.3f} {unit:<2} {cur:10.3f} {unit:<2} {plain / cur:7.1f}x")
    else:
        print(f"{name:28} {'':12} {cur:10.3f} {unit:<2}")
PY

# The same frames in WebAssembly, as the web page runs them (make web).
if [[ -f build/web/tallix-simd.js ]] && command -v node >/dev/null; then
  node bench/wasm_bench.mjs build/web
fi
