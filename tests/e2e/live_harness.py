"""Runs the staged BridgeHost on a live RTSP stream and talks to it the way the page does.

- TestClip: an H.264 clip of FFmpeg's "testsrc" pattern (colour bars, a running second
  counter and a scrolling gradient), made with ffmpeg at test time.
- RtspServer: tests/peers/rtsp_server.py serving clips on loopback.
- BridgeHost: a copy of the staged tree in a folder of its own (so the staged config is never
  changed), with [LISTEN] video_port on a free port; the command port is a fixed one (3080,
  or LUMENDECK_E2E_COMMAND_PORT), so tests on one port run one at a time (CTest
  RESOURCE_LOCK bridgehost_<port>).
- FrameStream: one frame-port connection, read chunk by chunk.
- Picture checks: the colour bars of the pattern, and motion between two pictures.
"""
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import lumendeck_testlib as lib  # noqa: E402
from lumendeck_testlib import children_of, free_port, port_open, process_name  # noqa: E402

SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
RTSP_SERVER = os.path.join(SOURCE_ROOT, "tests", "peers", "rtsp_server.py")
VIDEO_SERVER = os.path.join(SOURCE_ROOT, "tests", "peers", "fake_video_server.py")
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "peers"))
HOST_FOLDER = "private/Codec/LumenDeck"
# The page's fixed port. LUMENDECK_E2E_COMMAND_PORT moves it (through [TEST] command_port): the
# suite runs its tests in two lanes, on 3080 and 3180.
COMMAND_PORT = int(os.environ.get("LUMENDECK_E2E_COMMAND_PORT") or 3080)
PROTOCOL_RTSP = 20002
PROTOCOL_ICE_SESSION = 20006

ARGS = {"stage": os.environ.get("LUMENDECK_STAGE", ""), "artifacts": os.environ.get("LUMENDECK_ARTIFACTS", "")}


def take_args():
    """Removes --stage/--artifacts from sys.argv (the rest is unittest's)."""
    lib.take_args(ARGS)


# -- media ---------------------------------------------------------------------------------

class TestClip:
    """testsrc at `size`, 25 fps, a key frame every second, no B-frames, raw Annex B.
    `cbr_kbps`: a constant bit rate with filler, as cameras send (every picture then fills
    whole MPEG-PS packs, instead of testsrc's pictures of a few hundred bytes)."""

    def __init__(self, folder, seconds=120, size="640x360", name="clip.h264", cbr_kbps=0):
        self.path = os.path.join(folder, name)
        self.width, self.height = (int(v) for v in size.split("x"))
        subprocess.run(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
             "-i", "testsrc=size=%s:rate=25" % size, "-t", str(seconds),
             "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-bf", "0",
             "-pix_fmt", "yuv420p"] + self._rate(cbr_kbps) + ["-f", "h264", self.path],
            check=True, timeout=240)


    @staticmethod
    def _rate(kbps):
        if not kbps:
            return []
        rate = "%dk" % kbps
        return ["-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", "%dk" % (kbps // 2),
                "-x264-params", "nal-hrd=cbr"]


def raw_to_rgb(data, width, height, pix_fmt):
    """Raw picture bytes (yuv420p or bgra) to packed RGB24 through ffmpeg."""
    out = subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", pix_fmt,
         "-s", "%dx%d" % (width, height), "-i", "-", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        input=data, capture_output=True, check=True, timeout=60)
    return out.stdout


def raw_to_png(data, width, height, pix_fmt, path):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix_fmt,
         "-s", "%dx%d" % (width, height), "-i", "-", "-frames:v", "1", path],
        input=data, check=True, timeout=60)


def png_to_rgb(path):
    """(width, height, rgb24 bytes) of an image file."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "json", path],
                           capture_output=True, check=True, text=True, timeout=60)
    s = json.loads(probe.stdout)["streams"][0]
    out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True, timeout=60)
    return s["width"], s["height"], out.stdout


def image_size(data):
    """(width, height) of an encoded image as ffprobe reads it."""
    with tempfile.NamedTemporaryFile(suffix=".jpg") as f:
        f.write(data)
        f.flush()
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,codec_name", "-of", "json", f.name],
                               capture_output=True, text=True, timeout=60)
    streams = json.loads(probe.stdout or "{}").get("streams") or [{}]
    return streams[0].get("width"), streams[0].get("height"), streams[0].get("codec_name")


# The colour bars of testsrc that no moving part crosses, as (bar index of 8, RGB), sampled a
# quarter of the way down the picture.
PATTERN_BARS = [(2, (255, 0, 255)), (3, (0, 0, 255)), (4, (255, 255, 0)), (5, (0, 255, 0))]


def pattern_mismatches(rgb, width, height, tolerance=70):
    """Texts naming each bar whose colour is not that of the pattern; empty when it shows."""
    bad = []
    y = height // 4
    for bar, want in PATTERN_BARS:
        x = int((bar + 0.5) * width / 8)
        i = (y * width + x) * 3
        got = tuple(rgb[i:i + 3])
        if len(got) != 3 or any(abs(g - w) > tolerance for g, w in zip(got, want)):
            bad.append("bar %d at (%d,%d): %s, expected about %s" % (bar, x, y, got, want))
    return bad


def changed_fraction(a, b, threshold=40, step=7):
    """Share of sampled pixels whose colour moved by more than `threshold` in some channel."""
    n = changed = 0
    for i in range(0, min(len(a), len(b)) - 2, 3 * step):
        n += 1
        if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > threshold:
            changed += 1
    return changed / n if n else 0.0


# -- peers ---------------------------------------------------------------------------------

class RtspServer:
    def __init__(self, mounts, port=0, extra_args=()):
        """`mounts` maps a mount name to an H.264 file, or to (codec, file) with codec "h264" or
        "h265"; `extra_args` go to rtsp_server.py as they are."""
        args = ["/usr/bin/python3", RTSP_SERVER, "--port", str(port)] + list(extra_args)
        for mount, source in mounts.items():
            codec, path = source if isinstance(source, tuple) else ("h264", source)
            args += ["--stream", "%s=%s:%s" % (mount, codec, path)]
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.errors, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"READY (\d+)", line or "")
        if not m:
            self.stop()
            self.errors.seek(0)
            raise RuntimeError("RTSP server did not start: %r %s" % (line, self.errors.read().decode(errors="replace")))
        self.port = int(m.group(1))

    def url(self, mount):
        return "rtsp://127.0.0.1:%d/%s" % (self.port, mount)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        lib.stop_process(self.proc)
        self.proc.stdout.close()
        self.errors.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class VideoServer:
    """tests/peers/fake_video_server.py: a SessionVideoV2 server on loopback. `calls()` are the
    JSON objects of its CALL lines, `events()` those of its EVENT lines."""

    def __init__(self, *args):
        import ice_common
        self.peer = ice_common.PeerProcess(
            ["/usr/bin/python3", VIDEO_SERVER, "--slice-dir", os.path.join(SOURCE_ROOT, "Slice", "prx")] + list(args),
            stderr=subprocess.DEVNULL)
        self.port = self.peer.port

    def _objects(self, tag):
        with self.peer.cond:
            lines = list(self.peer.lines)
        return [json.loads(l[len(tag) + 1:]) for l in lines if l.startswith(tag + " ")]

    def calls(self, op=None):
        return [c for c in self._objects("CALL") if op is None or c["op"] == op]

    def events(self, name=None):
        return [e for e in self._objects("EVENT") if name is None or e["event"] == name]

    def wait_call(self, op, timeout=20, after=0):
        """The first `op` call past the first `after` ones (its line can trail the answer)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.calls(op)
            if len(found) > after:
                return found[after]
            time.sleep(0.05)
        return None

    def wait_event(self, name, timeout=20, after=0):
        """The first `name` event past the first `after` ones, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.events(name)
            if len(found) > after:
                return found[after]
            time.sleep(0.05)
        return None

    def stop(self):
        self.peer.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class BridgeHost:
    def __init__(self, extra_ini=None, wrapper=None):
        """`wrapper`: a command that execs BridgeHost, such as ["taskset", "-c", "0-7"]."""
        self.extra_ini = extra_ini or {}
        self.wrapper = wrapper or []
        self.root = None
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    @property
    def folder(self):
        return os.path.join(self.root, HOST_FOLDER)

    def start(self, timeout=30, port_wait=240):
        """Starts BridgeHost once port 3080 is free. Another program on this machine may hold
        it for a while (another build's tests): wait for it, and start again when that
        program took the port first."""
        if not ARGS["stage"]:
            raise RuntimeError("no staged tree (--stage)")
        give_up = time.time() + port_wait
        while True:
            while port_open(COMMAND_PORT):
                if time.time() > give_up:
                    raise RuntimeError("port %d is taken by another program" % COMMAND_PORT)
                time.sleep(0.5)
            self._launch()
            try:
                listening = self._wait_listening(timeout)
            except RuntimeError:
                self.stop()  # a BridgeHost left running would hold the port for every later test
                raise
            if listening:
                return
            self.stop()
            if time.time() > give_up:
                raise RuntimeError("port %d is taken by another program" % COMMAND_PORT)

    def _launch(self):
        self.root = tempfile.mkdtemp(prefix="bridgehost-")
        shutil.copytree(ARGS["stage"], self.root, symlinks=False, dirs_exist_ok=True)
        shutil.rmtree(os.path.join(self.folder, "log"), ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "log"))
        # The child stream processes' own log folder starts empty too.
        child_log = os.path.join(self.root, "private", "Codec", "Test", "log")
        shutil.rmtree(child_log, ignore_errors=True)
        os.makedirs(child_log)
        self.video_port = free_port()
        self.ice_port = free_port()  # the Ice adapter's, off its default 10000
        ini = {"LISTEN": {"video_port": str(self.video_port), "ice_port": str(self.ice_port)}}
        if COMMAND_PORT != 3080:
            ini["TEST"] = {"command_port": str(COMMAND_PORT)}
        for section, keys in self.extra_ini.items():
            ini.setdefault(section, {}).update(keys)
        lib.write_ini(os.path.join(self.folder, "config", "configure.ini"), ini)
        exe = os.path.join(self.folder, "BridgeHost")
        self.out = open(os.path.join(self.root, "bridgehost.out"), "wb")
        self.proc = subprocess.Popen(self.wrapper + [exe], cwd=self.folder, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def _wait_listening(self, timeout):
        """True once both of this BridgeHost's servers listen (its console says so); False
        when one of its ports was taken meanwhile."""
        deadline = time.time() + timeout
        wanted = ["Start listen port: %d .[successful]" % p for p in (COMMAND_PORT, self.video_port)]
        lost = ["Listen port %d fail." % p for p in (COMMAND_PORT, self.video_port)]
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("BridgeHost ended at start (%s):\n%s" % (self.proc.returncode, self.output()))
            out = self.output()
            if any(m in out for m in lost):
                return False
            if all(m in out for m in wanted) and port_open(COMMAND_PORT) and port_open(self.video_port):
                return True
            time.sleep(0.1)
        raise RuntimeError("BridgeHost did not listen:\n" + self.output()[-3000:])

    def stop(self):
        if self.proc:
            kids = children_of(self.proc.pid)
            lib.stop_process(self.proc)
            for kid in kids:
                try:
                    os.kill(kid, signal.SIGKILL)
                except OSError:
                    pass
            self.out.close()
            self.proc = None
        if self.root:
            if ARGS["artifacts"]:
                keep = os.path.join(ARGS["artifacts"], "logs")
                os.makedirs(keep, exist_ok=True)
                stamp = int(time.time() * 1000)
                log = os.path.join(self.folder, "log", "LumenDeck.log")
                if os.path.exists(log):
                    shutil.copy(log, os.path.join(keep, "LumenDeck-%d.log" % stamp))
                # The children's log and the console tell why a child went away.
                for name, text in (("Process", self.child_log_text()), ("console", self.output())):
                    if text:
                        with open(os.path.join(keep, "%s-%d.log" % (name, stamp)), "w") as f:
                            f.write(text)
            if not os.environ.get("LUMENDECK_KEEP"):
                shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def output(self):
        try:
            with open(os.path.join(self.root, "bridgehost.out"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def log_text(self):
        try:
            with open(os.path.join(self.folder, "log", "LumenDeck.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def child_log_text(self):
        """The text of every Process log of the child stream processes."""
        text = ""
        for path in sorted(glob.glob(os.path.join(self.root, "private", "Codec", "Test", "log", "Process*.log"))):
            with open(path, "rb") as f:
                text += f.read().decode("utf-8", "replace")
        return text

    def stream_processes(self):
        """The child stream processes (SourceProcessHost) this BridgeHost started."""
        return [p for p in children_of(self.proc.pid) if process_name(p).startswith("SourceProcessHo")]

    # -- commands --
    def post_raw(self, command, body, timeout=30):
        """(HTTP status line, body bytes) of one POST to /lumendeck/<command>."""
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        head = ("POST /lumendeck/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n" % (command, COMMAND_PORT, len(data))).encode()
        with socket.create_connection(("127.0.0.1", COMMAND_PORT), timeout=timeout) as s:
            s.sendall(head + data)
            raw = b""
            while True:
                part = s.recv(65536)
                if not part:
                    break
                raw += part
        head, _, rest = raw.partition(b"\r\n\r\n")
        return head.split(b"\r\n")[0].decode(), rest

    def post(self, command, body=None):
        status, rest = self.post_raw(command, json.dumps({} if body is None else body))
        if status != "HTTP/1.1 200 OK":
            raise AssertionError("%s answered %s" % (command, status))
        return json.loads(rest.decode("utf-8"))

    def real_play(self, url, **fields):
        body = {"protocol": PROTOCOL_RTSP, "url": url}
        body.update(fields)
        return self.post("real_play", body)

    def frames(self, url, timeout=20):
        return FrameStream(url, timeout)


# -- frame port ----------------------------------------------------------------------------

class FrameStream:
    """GET of a frame URL; chunks are read one by one. next() gives None once the stream ends."""

    def __init__(self, url, timeout=20):
        m = re.match(r"http://127\.0\.0\.1:(\d+)(/.*)$", url)
        if not m:
            raise AssertionError("frame URL %r is not on loopback" % url)
        self.sock = socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=timeout)
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n" % (m.group(2), m.group(1))).encode())
        self.reader = lib.SocketBuffer(self.sock)
        try:
            head = self.reader.read_through(b"\r\n\r\n")
        except EOFError:
            raise AssertionError("frame port sent no head") from None
        self.head = head[:-4].decode("latin-1")
        self.ended = False

    def next(self, timeout=20):
        """The next chunk, or None when the connection ended."""
        if self.ended:
            return None
        self.sock.settimeout(timeout)
        try:
            line = self.reader.read_through(b"\r\n")[:-2]
            data = self.reader.read_exact(int(line, 16) + 2)
        except (ConnectionResetError, EOFError):
            self.ended = True
            return None
        if data[-2:] != b"\r\n":
            raise AssertionError("chunk not closed by CR LF")
        return lib.FrameChunk(line.decode(), data[:-2])

    def wait_end(self, timeout):
        """Reads until the stream ends; the seconds it took, or None when it did not end in time."""
        start = time.time()
        while time.time() - start < timeout:
            try:
                if self.next(timeout=max(0.1, timeout - (time.time() - start))) is None:
                    return time.time() - start
            except socket.timeout:
                return None
        return None

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
