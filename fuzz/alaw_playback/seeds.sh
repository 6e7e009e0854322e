#!/usr/bin/env bash
# Seeds: A-law frames made by sox (a 1 kHz tone and silence) framed as 160-byte appends
# between 640-byte takes, as the talkback's playback sees them.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 8000 -c 1 -t raw -e a-law "$tmp/tone.alaw" synth 0.2 sine 1000 vol 0.5
python3 - "$tmp/tone.alaw" "$out" <<'PY'
import struct, sys
tone = open(sys.argv[1], "rb").read()
seed = b""
for i in range(0, len(tone), 160):
    frame = tone[i:i + 160]
    seed += struct.pack("<BH", 0, len(frame)) + frame
    if i % 640 == 480:
        seed += struct.pack("<BH", 1, 640)
open(sys.argv[2] + "/frames.bin", "wb").write(seed)
open(sys.argv[2] + "/underrun.bin", "wb").write(struct.pack("<BH", 0, 4) + b"\xd5" * 4 + struct.pack("<BH", 1, 640))
open(sys.argv[2] + "/full.bin", "wb").write((struct.pack("<BH", 0, 65535) + b"\x55" * 65535) * 2)
PY
