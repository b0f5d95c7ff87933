#!/usr/bin/env bash
# run-tests.sh PRESET [CTEST ARGS...]: runs ctest's PRESET, then says how many
# tests ran under each label, so that two machines' runs can be compared
# line by line; the line is kept in build/test-counts-PRESET.txt. Tests that
# did not run are named after it: a test that needs a missing tool fails
# under `make test` instead (tests/needs.sh), so what is left are tests that
# this machine cannot hold (a file system mounted for the test, say).
set -uo pipefail
(( $# >= 1 )) || { echo "usage: $0 PRESET [CTEST ARGS...]" >&2; exit 2; }
preset=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

ctest --preset "$preset" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

# ctest's own summary: "core = 1.23 sec*proc (120 tests)" under "Label Time
# Summary:", the total in "... tests failed out of N", and the tests that did
# not run listed under "The following tests did not run:".
total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
labels=$(awk '/^Label Time Summary:/ {on = 1; next}
              on && NF == 0 {on = 0}
              on {count = $0; sub(/.*\(/, "", count); sub(/ tests?\).*/, "", count); printf "%s%s %s", sep, $1, count; sep = ", "}' "$log")
not_run=$(awk '/^The following tests did not run:/ {on = 1; next}
               on && /^[[:space:]]+[0-9]+ - / {print; next}
               on {on = 0}' "$log")
skipped=$(grep -c . <<<"$not_run")
[[ -n $not_run ]] || skipped=0

line="$preset: ${total:-0} tests (${labels:-no labels}), $skipped not run"
mkdir -p "$root/build"
echo "$line" > "$root/build/test-counts-$preset.txt"
echo
echo "$line"
if (( skipped > 0 )); then
  echo "Not run here:"
  echo "$not_run"
fi
exit "$status"
