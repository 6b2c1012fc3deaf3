#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), writes the seed corpus and fuzzes.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# A crash leaves its input in build/fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh fuzz
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz --target fuzz_listing make_corpus >/dev/null
mkdir -p build/fuzz/corpus build/fuzz/seeds build/fuzz/artifacts
build/fuzz/fuzz/make_corpus build/fuzz/seeds
set +e
build/fuzz/fuzz/fuzz_listing -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ build/fuzz/corpus build/fuzz/seeds fuzz/regressions >build/fuzz/fuzz.log 2>&1
status=$?
set -e
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::)' build/fuzz/fuzz.log || true
if [ "$status" -ne 0 ]; then
  tail -n 40 build/fuzz/fuzz.log
  echo "fuzzing failed (status $status); inputs in build/fuzz/artifacts/"
  exit "$status"
fi
echo "fuzzing: no crash, hang, leak or sanitizer report in ${seconds} s"
