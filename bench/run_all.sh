#!/bin/sh
# Runs every benchmark and prints one table of figures, ratios first
# (docs/performance.md explains them).
#
#   bench/run_all.sh [--quick] [BUILD_DIR]
#
# BUILD_DIR (default build-bench beside this directory) must be configured,
# e.g. cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo; the
# benchmarks are built first. --quick runs each benchmark once, briefly, to
# show that they work (the figures are then rough). Needs valgrind and
# python3. The raw results stay in BUILD_DIR/bench/results.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
quick=no
if [ "${1:-}" = "--quick" ]; then
    quick=yes
    shift
fi
build=${1:-$here/../build-bench}

cmake --build "$build" --target orvane_bench -j "$(nproc)" >/dev/null
bin="$build/bench"
out="$bin/results"
rm -rf "$out"
mkdir -p "$out"

if [ "$quick" = yes ]; then
    repeat="--benchmark_min_time=0.01 --benchmark_repetitions=1"
    iterations=100
else
    repeat="--benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true"
    iterations=2000
fi

run() {
    name=$1
    shift
    echo "running $name" >&2
    "$bin/$name" --benchmark_out="$out/$2" --benchmark_out_format=json $1 >>"$out/console.log" 2>&1 ||
        { cat "$out/console.log" >&2; exit 1; }
}

run record_ops_bench "$repeat" record_ops.json
run scaling_bench "$repeat" scaling.json
run file_store_bench "$repeat" file_store.json
run update_lock_bench "$repeat" update_lock.json
run enumeration_bench "$repeat" enumeration.json
[ -x "$bin/serve_bench" ] && run serve_bench "$repeat" serve.json
run memory_bench "" memory.json
echo "running callgrind" >&2
python3 "$here/callgrind_instructions.py" --driver "$bin/record_ops_callgrind" --iterations "$iterations" \
    --json "$out/callgrind.json" >>"$out/console.log"

echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg); build: $build"
python3 "$here/summarize_results.py" "$out"
