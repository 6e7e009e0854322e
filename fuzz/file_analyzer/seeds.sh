#!/usr/bin/env bash
# Seeds: short clips that ffmpeg makes here in the containers the analyzer meets.
set -eu
out=$1
mkdir -p "$out"
src=(-nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -t 0.4 -pix_fmt yuv420p -g 5 -bf 0)
ffmpeg "${src[@]}" -c:v libx264 "$out/clip.mp4"
ffmpeg "${src[@]}" -c:v libx264 "$out/clip.flv"
ffmpeg "${src[@]}" -c:v libx264 -f mpegts "$out/clip.ts"
ffmpeg "${src[@]}" -c:v libx264 "$out/clip.mkv"
ffmpeg "${src[@]}" -c:v mpeg4 "$out/mpeg4.mp4"
ffmpeg "${src[@]}" -c:v libx264 -f h264 "$out/clip.264"
ffmpeg "${src[@]}" -c:v libx265 -x265-params log-level=error -f hevc "$out/clip.265"
