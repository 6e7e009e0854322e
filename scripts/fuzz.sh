#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs each for a while on
# a seed corpus that its folder's seeds.sh makes. A crash fails the script and leaves its
# input in build-fuzz/findings/<target>/.
#   scripts/fuzz.sh                 every target, 60 s in all (what CI runs)
#   scripts/fuzz.sh --total S       every target, S seconds in all
#   scripts/fuzz.sh --runs N [T..]  N executions of each (or of the named) targets
set -euo pipefail
cd "$(dirname "$0")/.."
total=60 runs=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --total) total=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLUMENDECK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-fuzz -j"$(nproc)" > build-fuzz/build.log 2>&1 || { tail -40 build-fuzz/build.log; exit 1; }

if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/*/; do
    [ -f "$dir/CMakeLists.txt" ] && targets+=("$(basename "$dir")")
  done
fi
each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1

status=0
for name in "${targets[@]}"; do
  bin=build-fuzz/fuzz/$name/fuzz_$name
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  "fuzz/$name/seeds.sh" "$corpus"
  if [ "$runs" -gt 0 ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$each"); fi
  log=build-fuzz/$name.log
  if "$bin" "${limit[@]}" -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" > "$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "fuzz $name: FAILED (input in $findings)"; tail -30 "$log"; status=1
  fi
done
exit $status
