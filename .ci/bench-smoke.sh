#!/usr/bin/env bash
# Runs every benchmark once, briefly, in the default build: proof that they
# work, not figures (bench/run_all.sh without --quick gives those).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/run_all.sh --quick build/default
