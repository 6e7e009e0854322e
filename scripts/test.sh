#!/usr/bin/env bash
# Builds, stages what ships (build/stage) and the test stage (build/test-stage: what ships plus
# the test plug-ins), and runs every test against the test stage.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase() { echo "== $1 done at ${SECONDS}s"; }
cmake -S . -B build -G Ninja
cmake --build build -j"$jobs"
phase build
rm -rf build/stage build/test-stage
cmake --install build > /dev/null
cmake --install build --prefix build/test-stage > /dev/null
cmake --install build --prefix build/test-stage --component test > /dev/null
ctest --test-dir build -j"$(( jobs > 8 ? 8 : jobs ))" --output-on-failure --timeout 300
phase tests
# The libFuzzer targets: a short run of each on its seed corpus.
./scripts/fuzz.sh
phase fuzz
