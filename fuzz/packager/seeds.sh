#!/usr/bin/env bash
# Seeds: a mode byte (container, codec, extradata, buffer size) and a few access units of an
# ffmpeg-made H.264 or H.265 stream, for every container.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
ff -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v libx264 -preset ultrafast -bf 0 -g 3 "$tmp/a.h264"
ff -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v libx265 -x265-params bframes=0:keyint=3:log-level=error \
   "$tmp/a.h265"
for container in 0 1 2 3 4; do
  for flags in 0 16 32; do
    printf "\\x$(printf %02x $((container | flags)))" > "$out/h264_${container}_${flags}"
    cat "$tmp/a.h264" >> "$out/h264_${container}_${flags}"
    printf "\\x$(printf %02x $((container | flags | 8)))" > "$out/h265_${container}_${flags}"
    cat "$tmp/a.h265" >> "$out/h265_${container}_${flags}"
  done
done
