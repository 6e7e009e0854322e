"""The `live` command's FLV stream as a page reads it, and an FLV reader for the checks.

- LiveFlv: one POST of `live` on the command port; the head, then the chunked body piece by
  piece (read_for, read_bytes), closed by the page whenever the test likes.
- walk_flv: the file header, the onMetaData values and every tag of FLV bytes, including the
  H.265 tags (video codec id 12, Annex-B payload) that FFmpeg's demuxer does not read.
"""
import json
import socket
import struct
import time

import live_harness as lh


class LiveFlv:
    def __init__(self, body=None, timeout=30, headers=None):
        data = json.dumps(body).encode() if isinstance(body, dict) else (body or b"")
        extra = "".join("%s: %s\r\n" % kv for kv in (headers or {}).items())
        self.sock = socket.create_connection(("127.0.0.1", lh.COMMAND_PORT), timeout=timeout)
        self.sock.sendall(("POST /lumendeck/live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                           "%sContent-Length: %d\r\n\r\n" % (lh.COMMAND_PORT, extra, len(data))).encode() + data)
        self.reader = lh.lib.SocketBuffer(self.sock)
        try:
            head = self.reader.read_through(b"\r\n\r\n")
        except EOFError:
            raise AssertionError("live sent no head") from None
        lines = head[:-4].decode("latin-1").split("\r\n")
        self.status = lines[0]
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.chunked = self.headers.get("transfer-encoding") == "chunked"
        self.body = b""
        self.ended = False  # the last chunk arrived (the service ended the body)

    def _next_chunk(self, timeout):
        self.sock.settimeout(timeout)
        try:
            size = int(self.reader.read_through(b"\r\n")[:-2], 16)
            data = self.reader.read_exact(size + 2)
        except (EOFError, ConnectionResetError):
            return None
        if data[-2:] != b"\r\n":
            raise AssertionError("chunk not closed by CR LF")
        if size == 0:
            self.ended = True
            return None
        return data[:-2]

    def _read_while(self, more, deadline, least_wait):
        """Adds chunks to the body while `more()` holds, the body goes on and time is left;
        False when a chunk did not come in time."""
        while more() and not self.ended and time.time() < deadline:
            try:
                chunk = self._next_chunk(max(least_wait, deadline - time.time()))
            except socket.timeout:
                return False
            if chunk is None:
                break
            self.body += chunk
        return True

    def read_bytes(self, n, timeout=30):
        """Reads until the body holds at least `n` bytes or it ends; the body so far."""
        self._read_while(lambda: len(self.body) < n, time.time() + timeout, 0.1)
        return self.body

    def read_for(self, seconds):
        """Reads for `seconds` (or until the body ends); the body so far."""
        self._read_while(lambda: True, time.time() + seconds, 0.05)
        return self.body

    def read_to_end(self, timeout=30):
        """Reads until the service ends the body; True when it did within `timeout`."""
        self._read_while(lambda: True, time.time() + timeout, 0.1)
        return self.ended

    def json(self):
        """The body of a JSON answer (read to the connection's end)."""
        rest = self.reader.buf
        while True:
            part = self.sock.recv(65536)
            if not part:
                break
            rest += part
        return json.loads(rest.decode("utf-8"))

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# -- FLV -----------------------------------------------------------------------------------

class FlvTag:
    def __init__(self, kind, timestamp, data):
        self.kind = kind  # 8 audio, 9 video, 18 script
        self.timestamp = timestamp
        self.data = data

    @property
    def frame_type(self):
        return self.data[0] >> 4

    @property
    def codec_id(self):
        return self.data[0] & 0x0F


def _amf_value(data, i):
    kind = data[i]
    i += 1
    if kind == 0:  # number
        return struct.unpack(">d", data[i:i + 8])[0], i + 8
    if kind == 1:  # boolean
        return bool(data[i]), i + 1
    if kind == 2:  # string
        n = struct.unpack(">H", data[i:i + 2])[0]
        return data[i + 2:i + 2 + n].decode("utf-8", "replace"), i + 2 + n
    if kind in (3, 8):  # object, ECMA array
        if kind == 8:
            i += 4
        out = {}
        while True:
            n = struct.unpack(">H", data[i:i + 2])[0]
            i += 2
            if n == 0 and data[i] == 9:
                return out, i + 1
            key = data[i:i + n].decode("utf-8", "replace")
            value, i = _amf_value(data, i + n)
            out[key] = value
    raise ValueError("AMF type %d" % kind)


def walk_flv(data):
    """(header flags, onMetaData dict, [FlvTag]) of FLV bytes; a cut last tag is left out.
    Raises ValueError on anything that is not FLV."""
    if data[:3] != b"FLV" or len(data) < 13:
        raise ValueError("no FLV header")
    flags = data[4]
    offset = struct.unpack(">I", data[5:9])[0]
    i = offset + 4  # the first previous-tag size
    meta, tags = {}, []
    while i + 11 <= len(data):
        kind = data[i]
        size = int.from_bytes(data[i + 1:i + 4], "big")
        ts = int.from_bytes(data[i + 4:i + 7], "big") | (data[i + 7] << 24)
        end = i + 11 + size
        if end + 4 > len(data):
            break
        body = data[i + 11:end]
        if struct.unpack(">I", data[end:end + 4])[0] != size + 11:
            raise ValueError("previous-tag size of the tag at %d is wrong" % i)
        if kind == 18:
            name, j = _amf_value(body, 0)
            if name == "onMetaData":
                meta, _ = _amf_value(body, j)
        tags.append(FlvTag(kind, ts, body))
        i = end + 4
    return flags, meta, tags


def annexb_of_hevc_tags(tags):
    """The Annex-B bytes of the H.265 tags (codec id 12: a flags byte, then Annex B)."""
    return b"".join(t.data[1:] for t in tags if t.kind == 9 and t.codec_id == 12)
