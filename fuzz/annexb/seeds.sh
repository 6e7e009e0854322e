#!/usr/bin/env bash
# Seeds: the first packets of H.264 and H.265 test clips that ffmpeg makes now, each behind
# the byte that picks the codec and the key-frame flag.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v libx264 -g 5 -bf 0 \
  -f h264 "$tmp/a.h264"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v libx265 -x265-params log-level=none \
  -g 5 -bf 0 -f hevc "$tmp/a.hevc" 2>/dev/null || true
{ printf '\x02'; head -c 3000 "$tmp/a.h264"; } > "$out/h264_key"
{ printf '\x00'; tail -c 600 "$tmp/a.h264"; } > "$out/h264_tail"
if [ -s "$tmp/a.hevc" ]; then
  { printf '\x03'; head -c 3000 "$tmp/a.hevc"; } > "$out/hevc_key"
fi
printf '\x02\x00\x00\x00\x01\x67\x42\x00\x00\x01\x68\xce\x00\x00\x01\x65\x88' > "$out/sets_and_idr"
printf '\x02\x00\x00\x01' > "$out/bare_start_code"
