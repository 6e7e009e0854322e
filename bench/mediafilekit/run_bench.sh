#!/bin/sh
# MediaFileKit and FileSource benchmarks. Build and stage with -DLUMENDECK_BENCH=ON first, then:
#   bench/mediafilekit/run_bench.sh [--stage <staged tree>] [<build dir>]
# (the staged tree: --stage, else <build dir>/stage, else the checkout's build/stage)
# 1. The file analyzer reading a 1080p H.264 MP4 frame by frame against
#    `ffmpeg -i same.mp4 -c copy -f null -` (best of three each).
# 2. The stream file: the MP4's frames written REPEAT times, then read back, against dd of the
#    same bytes (file to file for the write, file to /dev/null for the read), best of three.
# 3. FileSource at full speed through MediaPipeline's player, direct and through the child
#    stream process: packets per second and CPU (% of one core) of each process.
# 4. Seeks with the file analyzer in the MP4, the same video in MPEG-TS and as a raw .264:
#    into the last GOP, then to the middle, then past the end; the time of each up to the key
#    frame it lands on.
set -eu
. "$(dirname "$0")/../stage.sh"
bin=$stage/bench/mediafilekit/mfk_bench
need_staged "$bin"
work=${TMPDIR:-/tmp}/mfk_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
seconds=${SECONDS_OF_VIDEO:-120}
repeat=${REPEAT:-4}

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t "$seconds" \
  -c:v libx264 -preset ultrafast -g 50 -bf 0 -b:v 8M -pix_fmt yuv420p "$work/1080p.mp4"
echo "input: $(du -m "$work/1080p.mp4" | cut -f1) MiB, $seconds s of 1080p25 H.264"

best() {  # best wall seconds of three runs of "$@"
  b=""
  for i in 1 2 3; do
    t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
best_field() {  # best value of key $1 over three runs of the rest
  key=$1; shift
  b=""
  for i in 1 2 3; do
    t=$("$@" 2>/dev/null | field "$key")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

# 1. Analyzer against ffmpeg's own demuxing.
ours=$(best_field seconds "$bin" "$stage" analyze "$work/1080p.mp4")
theirs=$(best ffmpeg -hide_banner -loglevel error -nostdin -i "$work/1080p.mp4" -c copy -f null -)
printf 'analyzer: %.3f s, ffmpeg -c copy: %.3f s, speed %.2fx of ffmpeg (target >= 0.9)\n' \
  "$ours" "$theirs" "$(echo "$theirs / $ours" | bc -l)"

# 2. Stream file write and read against dd.
w=""; r=""
for i in 1 2 3; do
  line=$("$bin" "$stage" zq "$work/1080p.mp4" "$work/out.zq" "$repeat" 2>/dev/null)
  tw=$(echo "$line" | field write_seconds); tr=$(echo "$line" | field read_seconds)
  bytes=$(echo "$line" | field bytes)
  if [ -z "$w" ] || [ "$(echo "$tw < $w" | bc -l)" = 1 ]; then w=$tw; fi
  if [ -z "$r" ] || [ "$(echo "$tr < $r" | bc -l)" = 1 ]; then r=$tr; fi
done
dd_w=$(best dd if="$work/out.zq" of="$work/dd.copy" bs=1M)
dd_r=$(best dd if="$work/out.zq" of=/dev/null bs=1M)
mib=$(echo "$bytes / 1048576" | bc -l)
printf 'stream file (%.0f MiB): write %.0f MiB/s (dd %.0f MiB/s, %.2fx), read %.0f MiB/s (dd %.0f MiB/s, %.2fx) (target >= 0.8)\n' \
  "$mib" "$(echo "$mib / $w" | bc -l)" "$(echo "$mib / $dd_w" | bc -l)" "$(echo "$dd_w / $w" | bc -l)" \
  "$(echo "$mib / $r" | bc -l)" "$(echo "$mib / $dd_r" | bc -l)" "$(echo "$dd_r / $r" | bc -l)"

# 3. FileSource direct and through the child.
for strategy in 0 1; do
  "$bin" "$stage" filesource "$work/1080p.mp4" "$strategy" 10 2>/dev/null | grep "^strategy="
done

# 4. Seeks in an indexed container, in one without an index and in a raw stream (whose first
#    seek counts its frames up to the target).
ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/1080p.mp4" -c copy "$work/1080p.ts"
ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/1080p.mp4" -c copy -bsf:v h264_mp4toannexb -f h264 \
  "$work/1080p.264"
last=$(( seconds * 1000 - 500 ))
for f in 1080p.mp4 1080p.ts 1080p.264; do
  printf '%s (%s MiB): ' "$f" "$(du -m "$work/$f" | cut -f1)"
  "$bin" "$stage" seek "$work/$f" "$last" $(( seconds * 500 )) $(( seconds * 1000 + 5000 )) 2>/dev/null |
    sed -n 's/target=\([0-9]*\) landed=\([0-9]*\) .*seconds=\([0-9.]*\)/\1 ms -> \2 ms in \3 s;/p' | tr '\n' ' '
  echo
done
