#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan and runs each
# for the given number of seconds from its committed seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS=OFF -DORVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=(tag_codec_fuzz enumeration_fuzz image_parser_fuzz serve_router_fuzz fru_address_text_fuzz)
corpora=(tag_codec enumeration image_parser serve_router fru_address_text)
cmake --build "$build" -j 4 --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for i in "${!targets[@]}"; do
  scratch=$build/corpus-${corpora[$i]}
  mkdir -p "$scratch"
  log=$build/${targets[$i]}.log
  # New inputs go into the scratch folder first in line; the seeds stay clean.
  if ! "$build/fuzz/${targets[$i]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$scratch" "fuzz/corpus/${corpora[$i]}" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzzer ${targets[$i]} failed"
    exit 1
  fi
  echo "${targets[$i]}: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') executions in ${seconds}s"
done
