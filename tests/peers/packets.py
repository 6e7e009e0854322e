"""Packets for the Ice peers: the packet file format, Annex B splitting and StreamHeader1.

A packet is what one StreamCallback.realdata call carries: (kind, type, rate, timestamp, data).

Packet file (".pkts"): the 8-byte magic b"LDPKTS1\\0", then one record per packet:
    int32 kind, int32 type, int32 rate, int64 timestamp (ms), uint32 length, `length` bytes
all little-endian. write_packets() and read_packets() are the only code that knows it.

An Annex B H.264/H.265 elementary stream (as ffmpeg writes with -f h264 / -f hevc) can be
played too: annexb_packets() cuts it into access units (start codes kept), marks key frames
(type 1: IDR/IRAP, type 2: others), numbers timestamps every `interval_ms` and puts the
256-byte StreamHeader1 first, as every stream source of the system does.

    python3 packets.py dump FILE          prints one line per packet
    python3 packets.py convert IN OUT     Annex B (.h264/.h265/.hevc) -> packet file
"""

import struct
import sys

MAGIC = b"LDPKTS1\0"
_RECORD = struct.Struct("<iiiqI")

STREAM_MAGIC = b"ZQ-STREAM-FILE"
CODEC_H264 = 27
CODEC_HEVC = 173
FRAME_KEY = 1
FRAME_OTHER = 2


class Packet(object):
    __slots__ = ("kind", "type", "rate", "timestamp", "data")

    def __init__(self, kind, type, rate, timestamp, data):
        self.kind, self.type, self.rate, self.timestamp, self.data = kind, type, rate, timestamp, bytes(data)

    def __repr__(self):
        return "Packet(kind=%d type=%d rate=%d ts=%d len=%d)" % (
            self.kind, self.type, self.rate, self.timestamp, len(self.data))


def write_packets(path, packets):
    with open(path, "wb") as f:
        f.write(MAGIC)
        for p in packets:
            f.write(_RECORD.pack(p.kind, p.type, p.rate, p.timestamp, len(p.data)))
            f.write(p.data)


def read_packets(path):
    with open(path, "rb") as f:
        blob = f.read()
    if not blob.startswith(MAGIC):
        raise ValueError("%s: not a packet file" % path)
    packets, pos = [], len(MAGIC)
    while pos < len(blob):
        if pos + _RECORD.size > len(blob):
            raise ValueError("%s: truncated record at %d" % (path, pos))
        kind, type_, rate, ts, length = _RECORD.unpack_from(blob, pos)
        pos += _RECORD.size
        if pos + length > len(blob):
            raise ValueError("%s: truncated data at %d" % (path, pos))
        packets.append(Packet(kind, type_, rate, ts, blob[pos:pos + length]))
        pos += length
    return packets


def stream_header(codec_id, width=0, height=0):
    """The 256-byte StreamHeader1: magic at 0, codec id at 164, width/height at 176/180."""
    header = bytearray(256)
    header[0:len(STREAM_MAGIC)] = STREAM_MAGIC
    struct.pack_into("<i", header, 164, codec_id)
    struct.pack_into("<i", header, 176, width)
    struct.pack_into("<i", header, 180, height)
    return bytes(header)


def _nal_units(data):
    """(start, payload_start) of every NAL unit; a unit runs to the next unit's start."""
    units, i, n = [], 0, len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        start = j - 1 if j > 0 and data[j - 1] == 0 else j
        units.append((start, j + 3))
        i = j + 3
    return units


def _classify(codec, payload):
    """(is_vcl, first_slice_of_picture, is_key, starts_new_au_if_after_vcl)."""
    if not payload:
        return False, False, False, False
    if codec == CODEC_HEVC:
        t = (payload[0] >> 1) & 0x3F
        vcl = t < 32
        first = vcl and len(payload) > 2 and bool(payload[2] & 0x80)
        return vcl, first, 16 <= t <= 21, t in (32, 33, 34, 35, 39)
    t = payload[0] & 0x1F
    vcl = 1 <= t <= 5
    first = vcl and len(payload) > 1 and bool(payload[1] & 0x80)
    return vcl, first, t == 5, t in (6, 7, 8, 9)


def split_access_units(data, codec):
    """[(bytes, is_key)] per access unit of an Annex B stream."""
    units = _nal_units(data)
    aus, cur_start, cur_has_vcl, cur_key = [], None, False, False
    for index, (start, payload_start) in enumerate(units):
        end = units[index + 1][0] if index + 1 < len(units) else len(data)
        vcl, first, key, prefix = _classify(codec, data[payload_start:end])
        if cur_start is not None and cur_has_vcl and (prefix or (vcl and first)):
            aus.append((data[cur_start:start], cur_key))
            cur_start, cur_has_vcl, cur_key = None, False, False
        if cur_start is None:
            cur_start = start
        cur_has_vcl = cur_has_vcl or vcl
        cur_key = cur_key or key
    if cur_start is not None:
        aus.append((data[cur_start:], cur_key))
    return aus


def annexb_packets(path, codec=None, interval_ms=40, rate=25, header=True):
    """Packets of an Annex B file: StreamHeader1 first (kind 1, all-zero info), then frames."""
    if codec is None:
        codec = CODEC_HEVC if path.lower().endswith((".h265", ".hevc", ".265")) else CODEC_H264
    with open(path, "rb") as f:
        data = f.read()
    packets = [Packet(1, 0, 0, 0, stream_header(codec))] if header else []
    for i, (au, key) in enumerate(split_access_units(data, codec)):
        packets.append(Packet(1, FRAME_KEY if key else FRAME_OTHER, rate, i * interval_ms, au))
    return packets


def load_stream(path, fmt="auto", interval_ms=40, header=True):
    """Packets from a packet file or an Annex B file (fmt: auto, packets, h264, h265)."""
    if fmt == "auto":
        with open(path, "rb") as f:
            fmt = "packets" if f.read(len(MAGIC)) == MAGIC else "annexb"
    if fmt == "packets":
        return read_packets(path)
    codec = {"h264": CODEC_H264, "h265": CODEC_HEVC}.get(fmt)
    return annexb_packets(path, codec=codec, interval_ms=interval_ms or 40, header=header)


def main(argv):
    if len(argv) == 2 and argv[0] == "dump":
        try:
            for p in load_stream(argv[1]):
                print(p)
        except BrokenPipeError:  # e.g. piped into head
            sys.stderr.close()
        return 0
    if len(argv) == 3 and argv[0] == "convert":
        write_packets(argv[2], annexb_packets(argv[1]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
