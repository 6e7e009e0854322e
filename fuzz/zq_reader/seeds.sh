#!/usr/bin/env bash
# Seeds: stream files written by a small writer run (a key frame, frames, a damaged record) and
# a bare header block, all made here.
set -eu
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def header(codec):
    h = bytearray(4096)
    h[0:14] = b"ZQ-STREAM-FILE"
    h[164:168] = struct.pack("<i", codec)
    return bytes(h)
def record(payload, ftype, rel, abs_s, index, prev):
    return b"ZQ-VIDEO" + struct.pack("<ihhiiii", len(payload), ftype, 0, rel, abs_s, index, prev) + payload
def stream(n, damage=None):
    body, prev = b"", 0
    for i in range(n):
        p = bytes([(i * 7 + k) & 0xff for k in range(40 + i % 5)])
        r = bytearray(record(p, 1 if i % 25 == 0 else 2, i * 40, 1700000000 + i // 25, i, prev))
        if damage == i:
            r[0:2] = b"XX"
        body += bytes(r)
        prev = len(p)
    return body
open(out + "/clean.zq", "wb").write(header(27) + stream(60))
open(out + "/damaged.zq", "wb").write(header(173) + stream(60, damage=30))
open(out + "/header_only.zq", "wb").write(header(27))
open(out + "/truncated.zq", "wb").write((header(27) + stream(10))[:-7])
PY
