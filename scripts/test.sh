#!/usr/bin/env bash
# Builds, stages (build/stage) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja
cmake --build build -j"$jobs"
cmake --install build > /dev/null
ctest --test-dir build -j"$(( jobs > 8 ? 8 : jobs ))" --output-on-failure --timeout 300
# The libFuzzer targets: a short run of each on its seed corpus.
./scripts/fuzz.sh
