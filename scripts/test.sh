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
# The fast unit tests once more under AddressSanitizer and UBSan (build-asan/): any report
# fails the run.
asan_tests=(foundation_tests bb_unit_tests mediapipeline_unit_tests rtsp_source_unit_tests
            remote_session_unit_tests source_process_unit_tests slice_unit_tests)
cmake -S . -B build-asan -G Ninja -DLUMENDECK_SANITIZE=address > /dev/null
cmake --build build-asan -j"$jobs" --target "${asan_tests[@]}" > build-asan/build.log 2>&1 \
  || { tail -40 build-asan/build.log; exit 1; }
for t in "${asan_tests[@]}"; do
  exe=$(find build-asan -name "$t" -type f -executable | head -1)
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" --gtest_brief=1 > "build-asan/$t.log" 2>&1 || { tail -60 "build-asan/$t.log"; exit 1; }
  echo "asan $t: passed"
done
phase asan
# The libFuzzer targets: a short run of each on its seed corpus.
./scripts/fuzz.sh
phase fuzz
