#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan and runs each
# from its committed seed corpus for a fixed number of executions, a few
# side by side (ORVANE_FUZZ_JOBS, default 2: one a core on a two-core
# machine). An execution count, unlike a time, is as much fuzzing on a slow
# or busy machine as on a fast one; each is at least what the fuzzer reached
# in 60 s alone on the developers' machine. A fuzzer that has not reached
# its count within the time cap fails, rather than pass on less.
#
#   .ci/fuzz.sh [SCALE]   SCALE multiplies every count (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
jobs=${ORVANE_FUZZ_JOBS:-2}
cap=${ORVANE_FUZZ_CAP_SECONDS:-900}
build=build/fuzz
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS=OFF -DORVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# fuzzer, its corpus (fuzz/corpus/...), executions
fuzzers=(
  "tag_codec_fuzz tag_codec 20100000"
  "enumeration_fuzz enumeration 186000"
  "image_parser_fuzz image_parser 47700000"
  "serve_router_fuzz serve_router 2433000"
  "fru_address_text_fuzz fru_address_text 36100000"
  "journal_reader_fuzz journal_reader 320000"
)
cmake --build "$build" -j "$jobs" --target orvane_fuzzers
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one fuzzer; its log stays in the build folder.
fuzz_one() {
  local target=$1 corpus=$2 runs=$(($3 * scale))
  local scratch=$build/corpus-$corpus log=$build/$target.log
  mkdir -p "$scratch"
  local start=$SECONDS
  # New inputs go into the scratch folder first in line; the seeds stay clean.
  if ! "$build/fuzz/$target" -runs="$runs" -max_total_time="$cap" -print_final_stats=1 \
      "$scratch" "fuzz/corpus/$corpus" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzzer $target failed"
    return 1
  fi
  local done
  done=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ "$done" -lt "$runs" ]; then
    echo "fuzzer $target reached $done of $runs executions within ${cap}s"
    return 1
  fi
  echo "$target: $done executions in $((SECONDS - start))s"
}

failed=0
running=0
for fuzzer in "${fuzzers[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086
  fuzz_one $fuzzer &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
