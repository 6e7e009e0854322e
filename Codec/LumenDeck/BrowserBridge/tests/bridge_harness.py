"""Runs the staged BrowserBridge in a program folder of its own and talks to it over sockets.

Every Bridge gets a fresh folder (a copy of the test host, config/, www/, www-gzip/, log/) and
free loopback ports (command, frame and Ice adapter), so tests can run side by side. The command port is moved off 3080
with the test-only [TEST] command_port key; the frame port reads from the frame source
double plug-in through [TEST] frame_source.
"""
import calendar
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "common"))
import lumendeck_testlib as lib  # noqa: E402
from lumendeck_testlib import free_port  # noqa: E402

DOUBLE_CLSID = "{7A3F0C52-6E1B-4D8A-9F27-3B5C8E1D4A60}"
HOST_FOLDER = "private/Codec/LumenDeck"

ARGS = {"stage": os.environ.get("LUMENDECK_STAGE", ""), "host": "", "double": "", "alsa-plugin": ""}


def take_args():
    """Removes --stage/--host/--double (and the other harness flags) from sys.argv (the rest
    is unittest's)."""
    lib.take_args(ARGS)


def staged_plugin(name):
    """The staged file of one of MediaPipeline's or BrowserBridge's neighbours."""
    folders = {"MediaPipeline": "private/Codec/StreamCodec/MediaPipeline"}
    return os.path.join(ARGS["stage"], folders[name], name + ".so")


DATE_RE = re.compile(r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                     r"\d{4} \d{2}:\d{2}:\d{2} GMT$")


def date_is_now(value, slack=30):
    if not DATE_RE.match(value):
        return False
    t = calendar.timegm(time.strptime(value, "%a, %d %b %Y %H:%M:%S GMT"))
    return abs(t - time.time()) <= slack


class Bridge:
    def __init__(self, ini=None, www=None, frame_source=True, frame_port=True, plugins=(), env=None):
        """`ini` maps section -> {key: value} added to the shipped configure.ini;
        `www` maps a path under the program folder -> bytes (extra files, e.g. www/a.js);
        without `frame_port` [LISTEN] video_port is left empty; `plugins` are further plug-in
        files the host loads (e.g. staged_plugin("MediaPipeline")); `env` adds to the
        service's environment."""
        self.frame_port = frame_port
        self.plugins = list(plugins)
        self.env = dict(os.environ, **(env or {}))
        self.ini = ini or {}
        self.www = www or {}
        self.frame_source = frame_source
        self.proc = None
        self.dir = None

    # -- life --
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        last = ""
        for _ in range(5):
            self._prepare()
            with open(os.path.join(self.dir, "host.out"), "wb") as out:
                self.proc = subprocess.Popen([self.exe, ARGS["stage"]] + self._plugin_args(), cwd=self.dir,
                                             stdout=out, stderr=subprocess.STDOUT, env=self.env)
            if self._wait_listening():
                return
            last = self.log_text()
            self.stop()
        raise RuntimeError("service did not start:\n" + last)

    def _plugin_args(self):
        files = ([ARGS["double"]] if self.frame_source else []) + self.plugins
        return [a for f in files for a in ("--plugin", f)]

    def _prepare(self):
        self.dir = tempfile.mkdtemp(prefix="bb-")
        src = os.path.join(ARGS["stage"], HOST_FOLDER)
        for sub in ("config", "www", "www-gzip"):
            shutil.copytree(os.path.join(src, sub), os.path.join(self.dir, sub))
        os.makedirs(os.path.join(self.dir, "log"))
        self.exe = os.path.join(self.dir, "bb_test_host")
        shutil.copy2(ARGS["host"], self.exe)
        self.command_port = free_port()
        self.video_port = free_port()
        while self.video_port == self.command_port:
            self.video_port = free_port()
        self.ice_port = free_port()  # the Ice adapter's, off its default 10000
        sections = {"LISTEN": {"video_port": str(self.video_port) if self.frame_port else "",
                               "ice_port": str(self.ice_port)},
                    "TEST": {"command_port": str(self.command_port)}}
        if self.frame_source:
            sections["TEST"]["frame_source"] = DOUBLE_CLSID
        for name, keys in self.ini.items():
            sections.setdefault(name, {}).update(keys)
        lib.write_ini(os.path.join(self.dir, "config", "configure.ini"), sections)
        for rel, data in self.www.items():
            path = os.path.join(self.dir, rel)
            if data is None:  # a folder
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def _wait_listening(self, timeout=20):
        deadline = time.time() + timeout
        pending = {self.command_port, self.video_port} if self.frame_port else {self.command_port}
        while time.time() < deadline and self.proc.poll() is None:
            pending = {port for port in pending if not lib.port_open(port)}
            if not pending:
                return True
            log = self.log_text()
            if any("Listen port %d fail." % p in log for p in pending):
                return False  # a port was taken meanwhile: try others
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc:
            lib.stop_process(self.proc)
        self.proc = None
        if self.dir and not os.environ.get("BB_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    # -- log --
    def output_text(self):
        """What the service wrote to its standard output and error."""
        try:
            with open(os.path.join(self.dir, "host.out"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def log_text(self):
        try:
            with open(os.path.join(self.dir, "log", "LumenDeck.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_log(self, needle, timeout=10):
        """True once `needle` is in the log (records reach the file within about a second)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.log_text():
                return True
            time.sleep(0.1)
        return False

    # -- requests --
    def exchange(self, raw, port=None, timeout=15):
        """Sends raw request bytes and returns everything the server sends until it closes."""
        with socket.create_connection(("127.0.0.1", port or self.command_port), timeout=timeout) as s:
            if raw:
                s.sendall(raw)
            return read_until_close(s, timeout)

    def post(self, path, body=b"", headers=None, port=None):
        head = "POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % (path, port or self.command_port)
        for k, v in (headers or {}).items():
            head += "%s: %s\r\n" % (k, v)
        if "Content-Length" not in (headers or {}):
            head += "Content-Length: %d\r\n" % len(body)
        return self.exchange(head.encode() + b"\r\n" + body, port)

    def get(self, path, headers=None, port=None):
        hdrs = {"Host": "127.0.0.1:%d" % (port or self.command_port)}
        hdrs.update(headers or {})
        head = "GET %s HTTP/1.1\r\n" % path + "".join("%s: %s\r\n" % kv for kv in hdrs.items())
        return self.exchange(head.encode() + b"\r\n", port)


class BridgeCase(unittest.TestCase):
    """Test cases that share one Bridge, started once for the class."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge()
        cls.bridge.start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()


def read_until_close(s, timeout):
    s.settimeout(timeout)
    data = b""
    while True:
        try:
            part = s.recv(65536)
        except ConnectionResetError:
            break
        if not part:
            break
        data += part
    return data


def split_response(raw):
    """(status line, [(name, value)...], body) of a response head and body."""
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        raise AssertionError("no complete head in %r" % raw[:200])
    lines = head.decode("latin-1").split("\r\n")
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(": ")
        headers.append((name, value))
    return lines[0], headers, body


COMMAND_HEAD = [
    ("Access-Control-Allow-Credentials", "false"),
    ("Access-Control-Allow-Headers", "content-type"),
    ("Access-Control-Allow-Methods", "GET,POST"),
    ("Access-Control-Allow-Origin", "*"),
    ("Cache-Control", "no-cache"),
    ("Connection", "close"),
    ("Content-Type", "application/json"),
    ("Date", None),
    ("Server", "VO_ZarodEvezezEziroz"),
]

NOT_FOUND_BODY = (b'{\r\n    "error": -20,\r\n    "server": "DU-DUR/2.3",\r\n'
                  b'    "message": "command not found"\r\n}\r\n')


def command_head(content_type="application/json", extra_after_type=None, body_len=None, replace=None):
    """The command port's head in wire order; Date is None (checked separately)."""
    head = [(n, content_type if n == "Content-Type" else v) for n, v in COMMAND_HEAD]
    for name, value in (replace or {}).items():
        head = [(n, value if n == name else v) for n, v in head]
    if extra_after_type:
        i = [n for n, _ in head].index("Content-Type") + 1
        head[i:i] = extra_after_type
    if body_len is not None:
        head.append(("Content-Length", str(body_len)))
    return head


def check_response(test, raw, head, body):
    status, headers, got_body = split_response(raw)
    test.assertEqual(status, "HTTP/1.1 200 OK")
    test.assertEqual([n for n, _ in headers], [n for n, _ in head])
    for (n, v), (_, want) in zip(headers, head):
        if want is None:
            test.assertTrue(date_is_now(v), "Date %r" % v)
        else:
            test.assertEqual(v, want, n)
    test.assertEqual(got_body, body)


def parallel(fn, items, threads=16):
    """Runs fn(item) for every item on a few threads; returns the results in order."""
    results = [None] * len(items)
    errors = []
    lock = threading.Lock()
    index = [0]

    def worker():
        while True:
            with lock:
                i = index[0]
                index[0] += 1
            if i >= len(items):
                return
            try:
                results[i] = fn(items[i])
            except Exception as e:  # reported by the caller
                errors.append(e)

    ts = [threading.Thread(target=worker) for _ in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if errors:
        raise errors[0]
    return results
