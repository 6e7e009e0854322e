#!/usr/bin/env bash
# Seeds: short program streams of ffmpeg's making and of our muxer's form (H.264, H.265), and
# a Dahua elementary stream behind its "DHAV" head. The first byte of each seed picks the build
# (even: program stream, odd: Dahua) and the chunk size.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 8 -c:v libx264 -g 4 -bf 0 -f h264 "$tmp/a.h264"
ff -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 8 -c:v libx265 -x265-params keyint=4:bframes=0:log-level=error \
   -f hevc "$tmp/a.h265"
ff -f h264 -i "$tmp/a.h264" -c copy -f vob "$tmp/a.vob"
ff -f hevc -i "$tmp/a.h265" -c copy -f vob "$tmp/b.vob"
{ printf '\x40'; cat "$tmp/a.vob"; } > "$out/h264.vob"
{ printf '\x02'; cat "$tmp/b.vob"; } > "$out/h265.vob"
{ printf '\x21DHAV------------------------------------'; cat "$tmp/a.h264"; } > "$out/dahua.dav"
{ printf '\x05DHAV---'; } > "$out/dahua_short_head.dav"
{ printf '\x11'; cat "$tmp/a.h265"; } > "$out/dahua_h265.es"
