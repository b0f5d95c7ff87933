#!/usr/bin/env bash
# Builds the libFuzzer targets (build/fuzz, clang with ASan and UBSan) and
# runs each for a bounded time, growing a corpus per target under
# build/fuzz-corpus from the generated seeds. Any crash, hang, leak or failed
# property fails the run; its input is kept in build/fuzz-artifacts/TARGET/.
#
#   FUZZ_SECONDS=60        time per target
#   FUZZ_TARGETS="frame scene audio"
#   FUZZ_TIMEOUT=25        seconds one input may take before it counts as a hang
#   FUZZ_PARALLEL=1        run the targets side by side (each on one core)
#   FUZZ_ARGS=             more libFuzzer options, e.g. -detect_leaks=0
#
# To replay a kept input: build/fuzz/fuzz/tallix_fuzz_TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-25}
read -r -a targets <<<"${FUZZ_TARGETS:-frame scene audio}"
parallel=${FUZZ_PARALLEL:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/fuzz
corpus=build/fuzz-corpus
"$bin/tallix_fuzz_seeds" "$corpus/seeds"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"

# Longest input per target: a frame's bytes, a scene recipe, a short song.
declare -A max_len=([frame]=1156 [scene]=4096 [audio]=65536)

run() {
  local target=$1
  mkdir -p "$corpus/$target" "build/fuzz-artifacts/$target"
  "$bin/tallix_fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -max_len="${max_len[$target]:-4096}" \
    -print_final_stats=1 ${FUZZ_ARGS:-} \
    -artifact_prefix="build/fuzz-artifacts/$target/" "$corpus/$target" "$corpus/seeds/$target" \
    >"build/fuzz-artifacts/$target/log" 2>&1
}

declare -A status
if [[ "$parallel" == 1 ]]; then
  declare -A pids
  for t in "${targets[@]}"; do run "$t" & pids[$t]=$!; done
  for t in "${targets[@]}"; do if wait "${pids[$t]}"; then status[$t]=0; else status[$t]=$?; fi; done
else
  for t in "${targets[@]}"; do if run "$t"; then status[$t]=0; else status[$t]=$?; fi; done
fi

failed=0
for t in "${targets[@]}"; do
  log="build/fuzz-artifacts/$t/log"
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [[ ${status[$t]} == 0 ]]; then
    echo "fuzz $t: ok, ${units:-?} inputs in ${seconds}s (${rate:-?}/s), corpus $(ls "$corpus/$t" | wc -l) files"
  else
    failed=1
    echo "fuzz $t: FAILED after ${units:-?} inputs (exit ${status[$t]}); log $log:"
    grep -E 'ERROR|runtime error|fuzz property failed|SUMMARY|Test unit written' "$log" | head -20 | sed 's/^/  /'
  fi
done
exit "$failed"
