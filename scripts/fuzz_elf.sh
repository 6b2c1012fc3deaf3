#!/usr/bin/env bash
# Builds the ELF converter's libFuzzer target with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer on), writes its seed corpus and fuzzes with
# one worker.
# Usage: scripts/fuzz_elf.sh [SECONDS]   (default 60)
# The build folder is build/fuzz (shared with the other fuzz scripts), or
# $TANDREL_FUZZ_BUILD. A crash leaves its input in <build>/elf-artifacts/
# and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${TANDREL_FUZZ_BUILD:-build/fuzz}"
bash scripts/deps.sh fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzz_elf make_elf_corpus >/dev/null
mkdir -p "$build/elf-corpus" "$build/elf-seeds" "$build/elf-artifacts"
"$build/fuzz/make_elf_corpus" "$build/elf-seeds"
set +e
"$build/fuzz/fuzz_elf" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/elf-artifacts/" "$build/elf-corpus" "$build/elf-seeds" fuzz/regressions/elf \
  >"$build/fuzz_elf.log" 2>&1
status=$?
set -e
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::)' "$build/fuzz_elf.log" || true
if [ "$status" -ne 0 ]; then
  tail -n 40 "$build/fuzz_elf.log"
  echo "fuzzing failed (status $status); inputs in $build/elf-artifacts/"
  exit "$status"
fi
echo "fuzzing the ELF converter: no crash, hang, leak, sanitizer report or broken invariant in ${seconds} s"
