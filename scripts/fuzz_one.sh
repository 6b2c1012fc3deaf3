#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on), writes its seed corpus and fuzzes it with
# one worker; fuzz.sh, fuzz_archive.sh, fuzz_elf.sh and fuzz_match.sh say what to fuzz.
# Usage: scripts/fuzz_one.sh TARGET CORPUS_MAKER PREFIX SECONDS WHAT [REGRESSIONS]
# The target's folders in the build folder are PREFIXcorpus, PREFIXseeds
# and PREFIXartifacts; its log is TARGET.log. The build folder is build/fuzz
# (shared by the targets), or $TANDREL_FUZZ_BUILD. A crash leaves its input
# in PREFIXartifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1"
maker="$2"
prefix="$3"
seconds="$4"
what="$5"
regressions=("${@:6}")
build="${TANDREL_FUZZ_BUILD:-build/fuzz}"
bash scripts/deps.sh fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "$target" "$maker" >/dev/null
corpus="$build/${prefix}corpus"
seeds="$build/${prefix}seeds"
artifacts="$build/${prefix}artifacts"
log="$build/$target.log"
mkdir -p "$corpus" "$seeds" "$artifacts"
"$build/fuzz/$maker" "$seeds"
set +e
"$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds" "${regressions[@]}" >"$log" 2>&1
status=$?
set -e
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::)' "$log" || true
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log"
  echo "fuzzing failed (status $status); inputs in $artifacts/"
  exit "$status"
fi
echo "$what: no crash, hang, leak, sanitizer report or broken invariant in ${seconds} s"
