#!/usr/bin/python3
"""A small scripted RTSP server for the corners GStreamer's server does not show.

Serves one raw Annex-B H.264 file (looped, 25 pictures a second) over RTSP with the media
interleaved on the connection, at rtsp://127.0.0.1:<port>/live. Every request is printed as
"REQUEST <method> <url> session=<id or -> cseq=<n>" on standard output, so a test can see
what the client sent.

  rtsp_script_peer.py [--port N] --file CLIP.h264 [--session-timeout S] [--redirect]

--redirect answers a DESCRIBE of /old with 301 and Location .../live. --session-timeout is
announced in the SETUP reply's Session header. Prints "READY <port>" once listening; ends on
SIGTERM.
"""
import argparse
import re
import socket
import struct
import sys
import threading
import time

SESSION = "4242"


def access_units(data):
    """The clip's NAL units grouped into pictures: each picture ends with its slice."""
    nals = [n for n in re.split(b"\x00\x00\x00\x01|\x00\x00\x01", data) if n]
    units, current = [], []
    for nal in nals:
        current.append(nal)
        if nal[0] & 0x1F in (1, 5):
            units.append(current)
            current = []
    return units


def rtp_packets(unit, seq, ts, mtu=1400):
    out = []
    for i, nal in enumerate(unit):
        last = i == len(unit) - 1
        if len(nal) <= mtu:
            out.append((nal, last))
            continue
        head, body = nal[0], nal[1:]
        pieces = [body[k:k + mtu] for k in range(0, len(body), mtu)]
        for k, piece in enumerate(pieces):
            flags = (0x80 if k == 0 else 0) | (0x40 if k == len(pieces) - 1 else 0)
            out.append((bytes([(head & 0xE0) | 28, flags | (head & 0x1F)]) + piece, last and k == len(pieces) - 1))
    frames = []
    for payload, marker in out:
        header = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, seq & 0xFFFF, ts & 0xFFFFFFFF, 0x1234)
        packet = header + payload
        frames.append(b"$\x00" + struct.pack(">H", len(packet)) + packet)
        seq += 1
    return frames, seq


class Client(threading.Thread):
    def __init__(self, conn, args, units):
        super().__init__(daemon=True)
        self.conn, self.args, self.units = conn, args, units
        self.lock = threading.Lock()
        self.playing = False
        self.closed = False

    def send(self, data):
        with self.lock:
            try:
                self.conn.sendall(data)
            except OSError:
                self.closed = True

    def reply(self, cseq, status="200 OK", headers=(), body=b""):
        text = "RTSP/1.0 %s\r\nCSeq: %s\r\n" % (status, cseq)
        for h in headers:
            text += h + "\r\n"
        if body:
            text += "Content-Type: application/sdp\r\nContent-Length: %d\r\n" % len(body)
        self.send(text.encode() + b"\r\n" + body)

    def stream(self):
        seq, ts = 0, 0
        start = time.monotonic()
        n = 0
        while not self.closed:
            frames, seq = rtp_packets(self.units[n % len(self.units)], seq, ts)
            for f in frames:
                self.send(f)
            n += 1
            ts += 3600
            delay = start + n * 0.04 - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def run(self):
        buf = b""
        port = self.args.bound_port
        while not self.closed:
            try:
                chunk = self.conn.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            while b"\r\n\r\n" in buf:
                head, buf = buf.split(b"\r\n\r\n", 1)
                lines = head.decode(errors="replace").split("\r\n")
                method, url = lines[0].split(" ")[:2]
                fields = {}
                for line in lines[1:]:
                    if ":" in line:
                        k, v = line.split(":", 1)
                        fields[k.strip().lower()] = v.strip()
                cseq = fields.get("cseq", "0")
                print("REQUEST %s %s session=%s cseq=%s" % (method, url, fields.get("session", "-"), cseq), flush=True)
                base = "rtsp://127.0.0.1:%d/live/" % port
                if method == "DESCRIBE" and self.args.redirect and url.endswith("/old"):
                    self.reply(cseq, "301 Moved Permanently", ["Location: rtsp://127.0.0.1:%d/live" % port])
                elif method == "DESCRIBE":
                    sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=peer\r\nt=0 0\r\na=control:*\r\n"
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                           "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n").encode()
                    self.reply(cseq, headers=["Content-Base: " + base], body=sdp)
                elif method == "SETUP":
                    self.reply(cseq, headers=["Session: %s;timeout=%d" % (SESSION, self.args.session_timeout),
                                              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"])
                elif method == "PLAY":
                    self.reply(cseq, headers=["Session: " + SESSION])
                    if not self.playing:
                        self.playing = True
                        threading.Thread(target=self.stream, daemon=True).start()
                elif method == "TEARDOWN":
                    self.reply(cseq, headers=["Session: " + SESSION])
                    self.closed = True
                else:
                    self.reply(cseq, headers=["Public: DESCRIBE, SETUP, PLAY, TEARDOWN, OPTIONS"])
        self.closed = True
        self.conn.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--file", required=True)
    ap.add_argument("--session-timeout", type=int, default=60)
    ap.add_argument("--redirect", action="store_true")
    args = ap.parse_args()
    units = access_units(open(args.file, "rb").read())
    if not units:
        print("no pictures in %s" % args.file, file=sys.stderr)
        return 1
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(8)
    args.bound_port = server.getsockname()[1]
    print("READY %d" % args.bound_port, flush=True)
    while True:
        conn, _ = server.accept()
        Client(conn, args, units).start()


if __name__ == "__main__":
    sys.exit(main())
