#!/usr/bin/env bash
# Builds the archive reader's libFuzzer target with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer on), writes its seed corpus and fuzzes.
# Usage: scripts/fuzz_archive.sh [SECONDS]   (default 60)
# A crash leaves its input in build/fuzz/archive-artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh fuzz
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz --target fuzz_archive make_archive_corpus >/dev/null
mkdir -p build/fuzz/archive-corpus build/fuzz/archive-seeds build/fuzz/archive-artifacts
build/fuzz/fuzz/make_archive_corpus build/fuzz/archive-seeds
set +e
build/fuzz/fuzz/fuzz_archive -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/archive-artifacts/ build/fuzz/archive-corpus build/fuzz/archive-seeds \
  >build/fuzz/fuzz_archive.log 2>&1
status=$?
set -e
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::)' build/fuzz/fuzz_archive.log || true
if [ "$status" -ne 0 ]; then
  tail -n 40 build/fuzz/fuzz_archive.log
  echo "fuzzing failed (status $status); inputs in build/fuzz/archive-artifacts/"
  exit "$status"
fi
echo "fuzzing the archive reader: no crash, hang, leak or sanitizer report in ${seconds} s"
