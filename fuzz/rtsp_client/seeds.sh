#!/usr/bin/env bash
# Seeds: RTSP conversations as a server sends them (DESCRIBE reply with its session
# description, a 401 challenge, SETUP and PLAY replies), followed by interleaved RTP packets
# of H.264 and H.265 clips that ffmpeg makes now, packed as single NAL units and fragments.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=5 -t 1 -c:v libx264 -g 5 -bf 0 \
  -f h264 "$tmp/a.h264"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=5 -t 1 -c:v libx265 -x265-params log-level=none \
  -g 5 -bf 0 -f hevc "$tmp/a.hevc" 2>/dev/null || true
/usr/bin/python3 - "$tmp" "$out" <<'PY'
import os, re, struct, sys
tmp, out = sys.argv[1], sys.argv[2]

def nals(data):
    parts = re.split(b"\x00\x00\x00\x01|\x00\x00\x01", data)
    return [p for p in parts if p]

def rtp(seq, ts, marker, payload):
    return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, seq & 0xFFFF, ts, 1) + payload

def frame(channel, packet):
    return b"$" + bytes([channel]) + struct.pack(">H", len(packet)) + packet

def packets(units, hevc, mtu=400):
    seq, out = 0, b""
    for ts, unit in enumerate(units):
        for i, nal in enumerate(unit):
            last = i == len(unit) - 1
            if len(nal) <= mtu:
                out += frame(0, rtp(seq, ts * 18000, last, nal)); seq += 1
                continue
            head, body = (nal[:2], nal[2:]) if hevc else (nal[:1], nal[1:])
            kind = (head[0] >> 1) & 0x3F if hevc else head[0] & 0x1F
            pieces = [body[k:k + mtu] for k in range(0, len(body), mtu)]
            for k, piece in enumerate(pieces):
                flags = (0x80 if k == 0 else 0) | (0x40 if k == len(pieces) - 1 else 0)
                if hevc:
                    fu = bytes([(head[0] & 0x81) | (49 << 1), head[1], flags | kind])
                else:
                    fu = bytes([(head[0] & 0xE0) | 28, flags | kind])
                out += frame(0, rtp(seq, ts * 18000, last and k == len(pieces) - 1, fu + piece)); seq += 1
    return out

def reply(cseq, extra=b"", body=b""):
    head = b"RTSP/1.0 200 OK\r\nCSeq: %d\r\n" % cseq + extra
    if body:
        head += b"Content-Type: application/sdp\r\nContent-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body

for name, codec, hevc, path in (("h264", 0, False, "a.h264"), ("hevc", 1, True, "a.hevc")):
    full = os.path.join(tmp, path)
    if not os.path.exists(full) or os.path.getsize(full) == 0:
        continue
    units, current = [], []
    for nal in nals(open(full, "rb").read())[:60]:
        kind = (nal[0] >> 1) & 0x3F if hevc else nal[0] & 0x1F
        current.append(nal)
        if (hevc and kind < 32) or (not hevc and kind in (1, 5)):
            units.append(current); current = []
    sdp = (b"v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=seed\r\nm=video 0 RTP/AVP 96\r\n"
           b"a=rtpmap:96 %s/90000\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkA,aM4=\r\n"
           b"a=control:stream=0\r\n" % (b"H265" if hevc else b"H264"))
    challenge = (b"RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\"cam\", "
                 b"nonce=\"abc\", qop=\"auth\"\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n")
    talk = (challenge + reply(2, body=sdp) + reply(3, b"Session: 12345678;timeout=60\r\n"
            b"Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n") + reply(4, b"Session: 12345678\r\n"))
    with open(os.path.join(out, name + "_session"), "wb") as f:
        f.write(bytes([codec]) + talk + packets(units, hevc))
with open(os.path.join(out, "url_and_redirect"), "wb") as f:
    f.write(b"\x00rtsp://admin:p%40ss@[::1]:8554/live?channel=1#x\n" +
            b"RTSP/1.0 301 Moved\r\nCSeq: 1\r\nLocation: rtsp://10.0.0.5/other\r\n\r\n")
with open(os.path.join(out, "mpeg4_vops"), "wb") as f:
    f.write(bytes([2]) + frame(0, rtp(0, 0, True, b"\x00\x00\x01\xb6\x10\x22")) +
            frame(0, rtp(1, 3600, True, b"\x00\x00\x01\xb6\x50\x33")))
PY
