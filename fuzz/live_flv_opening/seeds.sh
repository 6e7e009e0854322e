#!/usr/bin/env bash
# Seeds: a mode byte (header and codec, frame types) and the first access units of ffmpeg-made
# H.264 and H.265 streams, including scaling lists, 4:2:2, field coding and a cropped size.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=$1:rate=25 -frames:v 4 "${@:2}"; }
ff 64x48 -c:v libx264 -bf 0 -g 2 -f h264 "$tmp/h264"
ff 98x62 -c:v libx264 -x264-params cqm=jvt -pix_fmt yuv422p -f h264 "$tmp/h264_lists"
ff 96x64 -c:v libx264 -flags +ildct+ilme -x264-params interlaced=1 -f h264 "$tmp/h264_fields"
ff 66x50 -c:v libx265 -x265-params bframes=0:keyint=2:log-level=error -f hevc "$tmp/h265"
for name in h264 h264_lists h264_fields; do
  for mode in 08 18 28 00 88; do
    { printf "\\x$mode"; cat "$tmp/$name"; } > "$out/${name}_$mode"
  done
done
for mode in 09 19 29 0b 89; do
  { printf "\\x$mode"; cat "$tmp/h265"; } > "$out/h265_$mode"
done
