#!/usr/bin/env bash
# Builds and stages the system (build/stage).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
cmake --build build -j"$(nproc)"
cmake --install build > /dev/null
echo "Staged install tree: $(pwd)/build/stage"
