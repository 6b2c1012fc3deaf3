#!/usr/bin/env bash
# Builds Tandrel and its tests with ThreadSanitizer and runs the whole suite:
# large code sections are listed by two threads, and the suite lists them
# that way chunk size by chunk size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDREL_THREAD_SANITIZE=ON -DTANDREL_WERROR=ON >/dev/null
cmake --build build/tsan
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build/tsan --output-on-failure -j"$(nproc)"
