#!/usr/bin/env bash
# Seeds: the decoder configuration records of FLV files that ffmpeg encodes here (H.264 of a few
# profiles), cut out of the files' video sequence headers, and a few hand-made records.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for profile in baseline main high; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 0.2 -c:v libx264 \
    -profile:v "$profile" -pix_fmt yuv420p -f flv "$tmp/$profile.flv"
  python3 - "$tmp/$profile.flv" "$out/avcc_$((i++))" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
at = 13  # FLV header and the first previous-tag-size
while at + 11 <= len(d):
    kind, size = d[at], int.from_bytes(d[at + 1:at + 4], "big")
    body = d[at + 11:at + 11 + size]
    if kind == 9 and len(body) > 5 and body[1] == 0:  # AVC sequence header
        open(sys.argv[2], "wb").write(body[5:])
        break
    at += 11 + size + 4
PY
done
printf '\x01\x42\xc0\x1e\xff\xe1\x00\x04\x67\x42\xc0\x1e\x01\x00\x02\x68\xce' > "$out/small.avcc"
printf '\x01\x42\xc0\x1e\xff\xe1\x00\x0a\x67' > "$out/truncated.avcc"
