#!/usr/bin/env bash
# Runs every benchmark once, briefly, in a build with the benchmarks (default
# build/test, the test preset's): proof that they work, not figures
# (bench/run_all.sh without --quick gives those).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/run_all.sh --quick "${1:-build/test}"
