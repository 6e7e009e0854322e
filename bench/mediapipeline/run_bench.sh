#!/bin/sh
# MediaPipeline benchmarks. Build and stage with -DLUMENDECK_BENCH=ON first, then:
#   bench/mediapipeline/run_bench.sh [--stage <staged tree>] [<build dir>]
# (the staged tree: --stage, else <build dir>/stage, else the checkout's build/stage)
# 1. The stream decoder (9 threads, low-delay flag) on a 1080p H.264 file against
#    `ffmpeg -threads 9 -i file -f rawvideo -pix_fmt yuv420p -y /dev/null`, and against the same
#    ffmpeg run with the decoder's own low-delay flag (which turns frame threading off).
# 2. The scaler, 1920x1080 I420 to 704x576 BGRA, per picture against a bare sws_scale loop.
# Each time is the best of three runs.
set -eu
. "$(dirname "$0")/../stage.sh"
bin=$stage/bench/mediapipeline/mp_bench
need_staged "$bin"
work=${TMPDIR:-/tmp}/mp_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

frames=${FRAMES:-500}
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" -c:v libx264 -preset veryfast -bf 0 \
   -pix_fmt yuv420p "$work/bench_1080p.h264"
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -f rawvideo -pix_fmt yuv420p "$work/pic_1080p.yuv"

best() {  # best wall seconds of three runs of "$@"
  b=""
  for i in 1 2 3; do
    t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
decoder_best() {
  b=""
  for i in 1 2 3; do
    t=$("$bin" "$stage" decode "$work/bench_1080p.h264" 2>/dev/null | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

ours=$(decoder_best)
ref=$(best ffmpeg -nostdin -threads 9 -i "$work/bench_1080p.h264" -f rawvideo -pix_fmt yuv420p -y /dev/null)
ref_ld=$(best ffmpeg -nostdin -threads 9 -flags low_delay -i "$work/bench_1080p.h264" -f rawvideo -pix_fmt yuv420p -y /dev/null)
echo "decode 1080p H.264, $frames pictures:"
printf "  stream decoder              %.3f s  (%.1f fps)\n" "$ours" "$(echo "$frames / $ours" | bc -l)"
printf "  ffmpeg -threads 9           %.3f s  ratio decoder/ffmpeg %.2f\n" "$ref" "$(echo "$ours / $ref" | bc -l)"
printf "  ffmpeg -threads 9 low_delay %.3f s  ratio decoder/ffmpeg %.2f\n" "$ref_ld" "$(echo "$ours / $ref_ld" | bc -l)"
echo "scale 1920x1080 I420 -> 704x576 BGRA:"
"$bin" "$stage" scale "$work/pic_1080p.yuv" 500
