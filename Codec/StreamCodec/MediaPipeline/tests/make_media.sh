#!/bin/sh
# Makes the test media with ffmpeg (never committed): elementary streams and the raw I420
# that ffmpeg itself decodes from them.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
src() { echo "testsrc2=size=$1:rate=25"; }

ff -f lavfi -i "$(src 352x288)" -frames:v 30 -c:v libx264 -bf 0 -g 12 -pix_fmt yuv420p h264_352.h264
ff -f lavfi -i "$(src 352x288)" -frames:v 30 -c:v libx265 -x265-params bframes=0:keyint=12:log-level=error \
   -pix_fmt yuv420p hevc_352.h265
ff -f lavfi -i "$(src 352x288)" -frames:v 20 -c:v mpeg4 -bf 0 -g 12 -f m4v mpeg4_352.m4v
# A stream whose pictures grow and shrink again: 704x576, 1920x1080, 352x288.
ff -f lavfi -i "$(src 704x576)" -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p res_a.h264
ff -f lavfi -i "$(src 1920x1080)" -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p res_b.h264
ff -f lavfi -i "$(src 352x288)" -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p res_c.h264
cat res_a.h264 res_b.h264 res_c.h264 > res_change.h264

# For the picture tools and the decoder's conversion: a 4:2:2 stream (High 4:2:2), a 4:4:4
# one (High 4:4:4) and a 10-bit H.265 one (Main 10); and 4 s of 704x576.
ff -f lavfi -i "$(src 352x288)" -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv422p h264_422.h264
ff -f lavfi -i "$(src 352x288)" -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv444p h264_444.h264
ff -f lavfi -i "$(src 352x288)" -frames:v 12 -c:v libx265 -x265-params bframes=0:keyint=12:log-level=error \
   -pix_fmt yuv420p10le hevc_10bit.h265
ff -f lavfi -i "$(src 704x576)" -frames:v 100 -c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p h264_704.h264

for f in h264_352.h264 hevc_352.h265 mpeg4_352.m4v res_a.h264 res_b.h264 res_c.h264; do
  ff -i "$f" -f rawvideo -pix_fmt yuv420p "$f.yuv"
done

# One picture for the scaler, and ffmpeg's own conversions of it.
ff -f lavfi -i "$(src 352x288)" -frames:v 1 -f rawvideo -pix_fmt yuv420p pic_352.yuv
for fmt in bgra rgb24 bgr24 yuyv422 yuvj422p; do
  ff -f rawvideo -pix_fmt yuv420p -s 352x288 -i pic_352.yuv -vf scale=176:144:flags=bicubic \
     -pix_fmt $fmt -f rawvideo "pic_176.$fmt"
done
for f in h264_422.h264 h264_444.h264 hevc_10bit.h265; do
  ff -i "$f" -f rawvideo -pix_fmt yuv420p "$f.yuv"
done
touch ready
