"""Shared by the media tools' tests against real peers: the harness arguments, test media made
with ffmpeg, the media tool, ffprobe/ffmpeg checks, and an FLV tag walker (FFmpeg cannot read
H.265 in FLV, so those files are taken apart here)."""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tests", "common"))
import lumendeck_testlib as tl  # noqa: E402

ARGS = {"tool": None, "artifacts": None}


def take_args():
    tl.take_args(ARGS)
    if not ARGS["tool"]:
        raise SystemExit("--tool <mediapipeline_media_tool> is required")


def artifacts_dir(fallback):
    path = ARGS["artifacts"] or fallback
    os.makedirs(path, exist_ok=True)
    return path


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args], check=True)


def make_clip(path, codec="h264", size="352x288", frames=50, gop=12):
    """lavfi testsrc2 at 25 fps, no B pictures, a key picture every `gop`."""
    encoder = {"h264": ["-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", str(gop)],
               "h265": ["-c:v", "libx265", "-x265-params", "bframes=0:keyint=%d:log-level=error" % gop]}[codec]
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames), *encoder,
           "-pix_fmt", "yuv420p", path)
    return path


def run_tool(*args, env=None, timeout=120):
    """The media tool; its CompletedProcess (text output)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([ARGS["tool"], *[str(a) for a in args]], capture_output=True, text=True,
                          timeout=timeout, env=full_env)


def tool_numbers(stdout):
    """'units 30 bytes 100 ...' -> {'units': 30.0, 'bytes': 100.0, ...}"""
    words = stdout.split()
    out = {}
    for key, value in zip(words[::2], words[1::2]):
        try:
            out[key] = float(value)
        except ValueError:
            pass
    return out


def decode_errors(path, fmt=None):
    """What `ffmpeg -v error` says while decoding the whole file ('' when it is clean)."""
    cmd = ["ffmpeg", "-hide_banner", "-nostdin", "-v", "error"]
    if fmt:
        cmd += ["-f", fmt]
    cmd += ["-i", path, "-f", "null", "-"]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    return (r.stdout + r.stderr).strip() + ("" if r.returncode == 0 else " (exit %d)" % r.returncode)


def packet_count(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True,
                       check=True, timeout=120)
    return int(r.stdout.strip().split(",")[0])


def decode_md5(path, fmt=None):
    """MD5 of the decoded pictures (ffmpeg's md5 muxer over raw video)."""
    cmd = ["ffmpeg", "-hide_banner", "-nostdin", "-v", "error"]
    if fmt:
        cmd += ["-f", fmt]
    cmd += ["-i", path, "-map", "0:v:0", "-f", "md5", "-"]
    return subprocess.run(cmd, capture_output=True, text=True, check=True, timeout=120).stdout.strip()


def access_units(path):
    """The number of pictures of an elementary stream, as ffprobe counts its frames."""
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                        "-of", "csv=p=0", path], capture_output=True, text=True, check=True, timeout=120)
    return int(r.stdout.strip().split(",")[0])


def flv_tags(data):
    """[(type, timestamp, body)] of an FLV file; raises AssertionError on a broken layout."""
    assert data[:3] == b"FLV", "no FLV signature"
    header = struct.unpack(">I", data[5:9])[0]
    at = header
    assert struct.unpack(">I", data[at:at + 4])[0] == 0
    at += 4
    tags = []
    while at < len(data):
        assert at + 11 <= len(data), "cut tag header at %d" % at
        kind = data[at]
        size = int.from_bytes(data[at + 1:at + 4], "big")
        ts = int.from_bytes(data[at + 4:at + 7], "big") | data[at + 7] << 24
        body = data[at + 11:at + 11 + size]
        assert len(body) == size, "cut tag body at %d" % at
        previous = struct.unpack(">I", data[at + 11 + size:at + 15 + size])[0]
        assert previous == size + 11, "previous tag size %d at %d" % (previous, at)
        tags.append((kind, ts, body))
        at += 15 + size
    return tags


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
