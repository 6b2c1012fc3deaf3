#!/usr/bin/env bash
# Builds every program the README shows (Release, in build/release), lists
# the bundled example object and the members of the bundled example archive.
set -euo pipefail
cd "$(dirname "$0")/.."

# The programs, in the order the README shows them; one that this checkout
# does not define yet is left out.
programs=(Tandrel tandrel-lib tandrel-elf tandrel-match)

bash scripts/deps.sh
echo "Configuring a Release build in build/release ..." >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
built=()
for program in "${programs[@]}"; do
  if grep -qs "add_executable(${program} " CMakeLists.txt src/*/CMakeLists.txt; then built+=("$program"); fi
done
echo "Building ${built[*]} (a minute or so the first time) ..." >&2
cmake --build build/release --target "${built[@]}" >/dev/null
echo "Built: ${built[*]/#/build/release/}" >&2
echo "== build/release/Tandrel examples/demo.obj" >&2
build/release/Tandrel examples/demo.obj
echo "== build/release/tandrel-lib list examples/examples.lib" >&2
build/release/tandrel-lib list examples/examples.lib
