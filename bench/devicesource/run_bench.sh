#!/bin/sh
# PS benchmarks. Build with -DLUMENDECK_BENCH=ON first, then:
#   bench/devicesource/run_bench.sh <build dir>
# 1. The PS parser demultiplexing a 1080p H.264 program stream (our muxer's output), fed in
#    random chunks of 1 byte to 16 KiB, against `ffmpeg -f mpeg -i same.ps -c copy -f null -`.
# 2. The PS muxer reading a raw 1080p H.264 stream and writing it as PS, against
#    `ffmpeg -i same.h264 -c copy -f vob out.vob`.
# Times are wall seconds, best of five runs; a speed ratio is ffmpeg's time over ours (target
# at least 0.9).
set -eu
build=${1:?build dir}
bin=$(find "$build" -name ps_bench -type f | head -1)
work=${TMPDIR:-/tmp}/ps_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
frames=${FRAMES:-1500}
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" \
  -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p -f h264 "$work/same.h264"
"$bin" mux "$work/same.h264" "$work/same.ps" > /dev/null

best() {  # best wall seconds of five runs of "$@"
  b=""
  for i in 1 2 3 4 5; do
    t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

size=$(stat -c %s "$work/same.ps")
ours=$(best "$bin" parse "$work/same.ps")
ref=$(best ffmpeg -nostdin -f mpeg -i "$work/same.ps" -c copy -f null -)
echo "PS parser, 1080p H.264, $frames frames, $size bytes:"
printf "  PSParser (random chunks)              %.3f s\n" "$ours"
printf "  ffmpeg -f mpeg -c copy -f null        %.3f s  speed ratio %.2f\n" "$ref" "$(echo "$ref / $ours" | bc -l)"

ours=$(best "$bin" mux "$work/same.h264" "$work/ours.ps")
ref=$(best ffmpeg -nostdin -y -i "$work/same.h264" -c copy -f vob "$work/theirs.vob")
echo "PS muxer, the same stream:"
printf "  psmux (read, mux, write)              %.3f s\n" "$ours"
printf "  ffmpeg -c copy -f vob                 %.3f s  speed ratio %.2f\n" "$ref" "$(echo "$ref / $ours" | bc -l)"
