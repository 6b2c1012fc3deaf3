#!/usr/bin/env bash
# Builds a Release Tandrel, writes the benchmark objects (1, 4 and 16 MB of
# .text, and data objects of the same sizes) and times Tandrel against
# mipsel-linux-gnu-objdump on the same .text bytes, side by side.
# Usage: bench/run.sh [RUNS]   (not part of CI: it takes a few minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench --target Tandrel make_bench_objects floor >/dev/null
objects=build/bench/objects
mkdir -p "$objects"
build/bench/bench/make_bench_objects "$objects" 1 4 16
python3 bench/compare.py --tandrel build/bench/Tandrel --floor build/bench/bench/floor --dir "$objects" --sizes 1 4 16 \
  --runs "${1:-5}"
