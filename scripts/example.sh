#!/usr/bin/env bash
# Builds Tandrel and tandrel-lib (Release), lists the bundled example object
# and the members of the bundled example archive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
echo "Configuring a Release build in build/release ..." >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
echo "Building Tandrel and tandrel-lib (a minute or so the first time) ..." >&2
cmake --build build/release --target Tandrel tandrel-lib >/dev/null
echo "Built: build/release/Tandrel and build/release/tandrel-lib" >&2
echo "== build/release/Tandrel examples/demo.obj" >&2
build/release/Tandrel examples/demo.obj
echo "== build/release/tandrel-lib list examples/examples.lib" >&2
build/release/tandrel-lib list examples/examples.lib
