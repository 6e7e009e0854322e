"""The download test at start-up: with "test" as the first argument, run fetches the
[DOWNLOAD_TEST] live FLV stream into its file for at most 10 s before it returns; any other
first argument, or no url, fetches nothing."""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import bridge_harness as h

BROWSER_AGENT = ("Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/80.0.3987.87 Safari/537.36")


class LiveFlvServer:
    """Serves one FLV file as a live stream that never ends: the file a piece at a time, then
    nothing but an open connection. Keeps the head of every request."""

    def __init__(self, flv):
        self.requests = []
        data = flv
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append((self.path, dict(self.headers.items())))
                self.send_response(200)
                self.send_header("Content-Type", "video/x-flv")
                self.end_headers()
                try:
                    for i in range(0, len(data), 4096):
                        self.wfile.write(data[i:i + 4096])
                        self.wfile.flush()
                        time.sleep(0.05)
                    while not outer.closing.wait(0.2):
                        pass
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.closing = threading.Event()
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()


def make_flv(folder):
    path = os.path.join(folder, "source.flv")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-t", "3",
                    "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-f", "flv", path], check=True)
    with open(path, "rb") as f:
        return f.read()


def output_lines(bridge):
    return bridge.output_text().splitlines()


class DownloadTestAtStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="bb-dltest-")
        cls.flv = make_flv(cls.folder)
        cls.server = LiveFlvServer(cls.flv)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def settings(self, target):
        return {"DOWNLOAD_TEST": {"url": "http://127.0.0.1:%d/live/cam.flv" % self.server.port, "file": target,
                                  "origin": "http://player.example", "referer": "http://player.example/live.html"}}

    def wait_output(self, bridge, needle, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(needle in line for line in output_lines(bridge)):
                return True
            time.sleep(0.1)
        return False

    def test_test_fetches_the_stream_for_ten_seconds_before_run_returns(self):
        target = os.path.join(self.folder, "fetched.flv")
        before = len(self.server.requests)
        started = time.time()
        with h.Bridge(ini=self.settings(target), run_args=["test"]) as b:
            # The servers are up while the test runs; run returns (the host says so) after it.
            self.assertTrue(self.wait_output(b, "service running", 30), b.output_text())
            elapsed = time.time() - started
            self.assertTrue(b.wait_log("download test: http://127.0.0.1:%d/live/cam.flv -> %s: Timeout was reached"
                                       % (self.server.port, target)), b.log_text())
            self.assertGreaterEqual(elapsed, 9.5, "run returns after the full 10 s of a live stream")
        self.assertEqual(len(self.server.requests), before + 1)
        path, headers = self.server.requests[-1]
        self.assertEqual(path, "/live/cam.flv")
        self.assertEqual(headers.get("Origin"), "http://player.example")
        self.assertEqual(headers.get("Referer"), "http://player.example/live.html")
        self.assertEqual(headers.get("User-Agent"), BROWSER_AGENT)
        self.assertEqual(headers.get("Accept"), "*/*")
        with open(target, "rb") as f:
            fetched = f.read()
        self.assertTrue(self.flv.startswith(fetched) and len(fetched) > 0)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                target], capture_output=True, text=True)
        self.assertEqual(probe.stdout.strip(), "h264")

    def test_only_test_byte_for_byte_runs_it(self):
        for args in ([], ["TEST"], ["tests"], ["Test"], ["x", "test"]):
            with self.subTest(args=args):
                target = os.path.join(self.folder, "never.flv")
                before = len(self.server.requests)
                with h.Bridge(ini=self.settings(target), run_args=args) as b:
                    self.assertTrue(self.wait_output(b, "service running", 10))
                    self.assertNotIn("download test:", b.log_text())
                self.assertEqual(len(self.server.requests), before)
                self.assertFalse(os.path.exists(target))

    def test_without_a_url_nothing_is_fetched(self):
        with h.Bridge(run_args=["test"]) as b:
            self.assertTrue(self.wait_output(b, "service running", 10))
            self.assertTrue(b.wait_log("download test: no [DOWNLOAD_TEST] url is set, nothing is fetched"))

    def test_a_server_nobody_answers_ends_at_once_and_creates_no_file(self):
        closed = h.free_port()
        target = os.path.join(self.folder, "refused.flv")
        ini = {"DOWNLOAD_TEST": {"url": "http://viewer:s3cret@127.0.0.1:%d/live.flv" % closed, "file": target}}
        with h.Bridge(ini=ini, run_args=["test"]) as b:
            self.assertTrue(self.wait_output(b, "service running", 10))
            self.assertTrue(b.wait_log("download test: http://***@127.0.0.1:%d/live.flv -> %s: Couldn't connect to server"
                                       % (closed, target)), b.log_text())
            self.assertNotIn("s3cret", b.log_text() + b.output_text())
        self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
