#!/usr/bin/env bash
# Seeds: a mode byte (codec, lent or borrowed pictures) and ffmpeg-made streams of a few small
# pictures in every layout the decoder converts: 4:2:0, 4:2:2 and 4:4:4 H.264, 10-bit H.265,
# MPEG-4 Part 2.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=66x50:rate=25 -frames:v 3 "$@"; }
ff -c:v libx264 -preset ultrafast -bf 0 -g 2 -pix_fmt yuv420p "$tmp/420.h264"
ff -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv422p "$tmp/422.h264"
ff -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv444p "$tmp/444.h264"
ff -c:v libx265 -x265-params bframes=0:log-level=error -pix_fmt yuv420p10le "$tmp/main10.h265"
ff -c:v mpeg4 -bf 0 -f m4v "$tmp/mpeg4.m4v"
seed() {  # mode file
  printf "\\x$(printf %02x "$1")" > "$out/$(basename "$2")_$1"; cat "$2" >> "$out/$(basename "$2")_$1"
}
for mode in 0 4; do
  for f in 420.h264 422.h264 444.h264; do seed $mode "$tmp/$f"; done
  seed $((mode + 1)) "$tmp/main10.h265"
  seed $((mode + 2)) "$tmp/mpeg4.m4v"
done
