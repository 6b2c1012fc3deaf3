#!/usr/bin/env bash
# Builds Tandrel (Release) and lists the bundled example object.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target Tandrel >/dev/null
build/release/Tandrel examples/demo.obj
