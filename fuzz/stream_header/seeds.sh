#!/usr/bin/env bash
# Seeds: headers as the sources write them (H.264, H.265, the older numbers), a key frame of
# a clip ffmpeg makes now, and a header cut short; each behind its frame-type byte.
set -eu
out=$1
mkdir -p "$out"
header() {  # frame type, codec id, width, height
  python3 - "$@" <<'PY'
import struct, sys
ft, codec, w, h = (int(v) for v in sys.argv[1:])
b = bytearray(256)
b[0:14] = b"ZQ-STREAM-FILE"
struct.pack_into("<i", b, 164, codec)
struct.pack_into("<ii", b, 176, w, h)
sys.stdout.buffer.write(bytes([ft & 0xff]) + bytes(b))
PY
}
header 0 27 704 576 > "$out/h264"
header 0 173 1920 1080 > "$out/hevc"
header 0 174 0 0 > "$out/hevc_old"
header 0 13 352 288 > "$out/mpeg4"
header 1 173 0 0 > "$out/key_frame_type"
header 0 173 0 0 | head -c 200 > "$out/short"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v libx264 -g 5 -bf 0 \
  -f h264 "$tmp/a.h264"
{ printf '\x01'; head -c 2000 "$tmp/a.h264"; } > "$out/h264_frame"
