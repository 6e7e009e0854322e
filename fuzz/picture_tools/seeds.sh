#!/usr/bin/env bash
# Seeds: a mode byte (first screen or transcoder, sizes, overlay) and an ffmpeg-made H.264
# stream of a few small pictures, one of them of an odd size.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4 -c:v libx264 \
  -preset ultrafast -bf 0 -g 2 "$tmp/a.h264"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=66x50:rate=25 -frames:v 2 -c:v libx264 \
  -preset ultrafast -bf 0 -pix_fmt yuv422p "$tmp/b.h264"
for mode in 0 2 4 128 1 3 9 13; do
  printf "\\x$(printf %02x $mode)" > "$out/a_$mode"; cat "$tmp/a.h264" >> "$out/a_$mode"
  printf "\\x$(printf %02x $mode)" > "$out/b_$mode"; cat "$tmp/b.h264" >> "$out/b_$mode"
done
# An odd picture size (4:4:4 allows it) that the transcoder, keeping the decoded size, cannot
# encode: its set-up fails, and must leave nothing behind (libx264 leaks on a refused open).
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=66x50:rate=25,format=yuv444p,scale=65:49" \
  -frames:v 2 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv444p "$tmp/odd.h264"
for mode in 0 3; do
  printf "\\x$(printf %02x $mode)" > "$out/odd_$mode"; cat "$tmp/odd.h264" >> "$out/odd_$mode"
done
