#!/bin/sh
# The device tests' clips, made with ffmpeg (never committed): raw H.264 and H.265 of
# testsrc2 at 25 fps, a key frame every second, no B-frames.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
clip() {  # name codec size seconds
  case $2 in
    h265) enc="-c:v libx265 -x265-params bframes=0:keyint=25:min-keyint=25:log-level=error -f hevc" ;;
    *) enc="-c:v libx264 -bf 0 -g 25 -f h264" ;;
  esac
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$3:rate=25" -t "$4" -pix_fmt yuv420p $enc "$1.part"
  mv "$1.part" "$1"
}
clip live.h264 h264 320x240 8
clip sub.h264 h264 160x120 8
clip live.h265 h265 320x240 4
clip rec.h264 h264 320x240 6
clip big.h264 h264 640x360 4
# B-frames, for the playback packet types.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p \
  -c:v libx264 -bf 2 -g 25 -f h264 bframes.h264
touch ready
