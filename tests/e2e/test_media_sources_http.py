"""RTMP streams and media files through the staged BridgeHost over HTTP, routed through the
child stream process, pulled from the frame port.

- RTMP: nginx with the RTMP module (tests/peers/rtmp_server.py) fed by ffmpeg; the page's
  real_play with protocol 20005.
- Media files: record_play with protocol 1 and the file's path, then record_pause,
  record_resume and record_set_pos; the frame chunks carry the file's length and position."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import live_harness as lh

RTMP_SERVER = os.path.join(lh.SOURCE_ROOT, "tests", "peers", "rtmp_server.py")
PROTOCOL_STANDARD_FILE = 1
PROTOCOL_RTMP = 20005
W, H = 640, 360


def make_clip(path, seconds, extra=()):
    """testsrc at 640x360, 25 fps, a key frame every second, no B-frames."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc=size=%dx%d:rate=25" % (W, H), "-t", str(seconds), "-c:v", "libx264",
                    "-preset", "ultrafast", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"] + list(extra) + [path],
                   check=True, timeout=240)


class RtmpServer:
    """rtmp_server.py publishing `streams` (name -> file); nginx's pid for the kill test."""

    def __init__(self, streams):
        args = ["/usr/bin/python3", RTMP_SERVER]
        for name, path in streams.items():
            args += ["--publish", "%s=%s" % (name, path)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.nginx = self.port = None
        for line in self.proc.stdout:
            m = re.match(r"(NGINX|READY) (\d+)", line)
            if m and m.group(1) == "NGINX":
                self.nginx = int(m.group(2))
            elif m:
                self.port = int(m.group(2))
                break
        if not self.port:
            self.stop()
            raise RuntimeError("the RTMP server did not start")

    def url(self, name):
        return "rtmp://127.0.0.1:%d/live/%s" % (self.port, name)

    def kill_nginx(self):
        os.kill(self.nginx, signal.SIGKILL)

    def stop(self):
        lh.lib.stop_process(self.proc)
        self.proc.stdout.close()


class MediaSourcesOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="media-http-")
        cls.flv = os.path.join(cls.tmp, "clip.flv")
        cls.mp4 = os.path.join(cls.tmp, "clip.mp4")
        make_clip(cls.flv, 20)
        make_clip(cls.mp4, 30)
        cls.rtmp = RtmpServer({"live": cls.flv})
        cls.host = lh.BridgeHost()
        try:
            cls.host.start()
        except Exception:
            cls.rtmp.stop()
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.rtmp.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())
        self.streams = []

    def tearDown(self):
        for s in self.streams:
            s.close()

    def frames(self, data):
        s = self.host.frames(data["url"] + "&width=%d&height=%d" % (W, H))
        self.streams.append(s)
        return s

    def chunks(self, frames, n):
        out = []
        for i in range(n):
            c = frames.next(timeout=30)
            self.assertIsNotNone(c, "the stream ended after %d chunks" % i)
            out.append(c)
        return out

    def assert_pattern_moves(self, chunks):
        for c in chunks:
            self.assertEqual((c.width, c.height), (W, H))
            self.assertEqual(len(c.picture), W * H * 3 // 2)
        first = lh.raw_to_rgb(chunks[0].picture, W, H, "yuv420p")
        last = lh.raw_to_rgb(chunks[-1].picture, W, H, "yuv420p")
        self.assertEqual(lh.pattern_mismatches(last, W, H), [])
        self.assertGreater(lh.changed_fraction(first, last), 0.002, "the pattern does not move")

    # -- RTMP ------------------------------------------------------------------------------

    def test_rtmp_stream_reaches_the_frame_port_through_the_child(self):
        before = set(self.host.stream_processes())
        reply = self.host.real_play(self.rtmp.url("live"), protocol=PROTOCOL_RTMP, stream=1)
        self.assertEqual(reply["error"], 0, reply)
        chunks = self.chunks(self.frames(reply["data"]), 40)
        self.assert_pattern_moves(chunks)
        self.assertTrue(set(self.host.stream_processes()) - before, "no child stream process serves the stream")
        self.host.post("real_stop", {"sessid": reply["data"]["sessid"]})

    def test_killing_the_rtmp_server_ends_the_session(self):
        doomed = RtmpServer({"doomed": self.flv})
        try:
            reply = self.host.real_play(doomed.url("doomed"), protocol=PROTOCOL_RTMP, stream=2)
            frames = self.frames(reply["data"])
            self.chunks(frames, 5)
            doomed.kill_nginx()
            took = frames.wait_end(20)
        finally:
            doomed.stop()
        self.assertIsNotNone(took, "the session outlived its stream")
        # The source ends at once; no picture for more than 8 s ends the session.
        self.assertLess(took, 12.0)

    # -- media files -------------------------------------------------------------------------

    def record_play(self, path):
        status, body = self.host.post_raw("record_play", '{"protocol": %d, "url": "%s", "seq": 7}'
                                          % (PROTOCOL_STANDARD_FILE, path))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertTrue(body.strip(), "record_play answered no reply")
        reply = json.loads(body.decode("utf-8"))
        self.assertEqual(reply["error"], 0, reply)
        return reply["data"]

    def test_media_file_plays_with_pause_resume_and_seek(self):
        data = self.record_play(self.mp4)
        frames = self.frames(data)
        chunks = self.chunks(frames, 30)
        self.assert_pattern_moves(chunks)
        deadline = time.time() + 20
        while chunks[-1].record_length == 0 and time.time() < deadline:
            chunks.append(frames.next(timeout=10))
        self.assertAlmostEqual(chunks[-1].record_length, 30000, delta=100)

        # Seek: the position jumps to the key frame of the target.
        self.assertEqual(self.host.post("record_set_pos", {"sessid": data["sessid"], "pos": 20000})["error"], 0)
        deadline = time.time() + 20
        c = chunks[-1]
        while not (19000 <= c.record_pos <= 22000) and time.time() < deadline:
            c = frames.next(timeout=10)
        self.assertTrue(19000 <= c.record_pos <= 22000, c.record_pos)

        # Pause: the position stands still; resume: it goes on.
        self.assertEqual(self.host.post("record_pause", {"sessid": data["sessid"]})["error"], 0)
        time.sleep(1.0)
        held = frames.next(timeout=10).record_pos
        time.sleep(1.0)
        self.assertEqual(frames.next(timeout=10).record_pos, held)
        self.assertEqual(self.host.post("record_resume", {"sessid": data["sessid"]})["error"], 0)
        deadline = time.time() + 20
        while frames.next(timeout=10).record_pos <= held and time.time() < deadline:
            pass
        self.assertGreater(frames.next(timeout=10).record_pos, held)
        self.host.post("record_stop", {"sessid": data["sessid"]})

    def test_a_file_url_with_percent_escapes_plays(self):
        # As a page builds it from a path: the blanks and the UTF-8 letters escaped.
        folder = os.path.join(self.tmp, "dir with space \u00e9t\u00e9")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "clip.mp4")
        shutil.copyfile(self.mp4, path)
        url = "file://" + urllib.parse.quote(path)
        self.assertIn("%20", url)
        self.assertIn("%C3%A9", url)
        data = self.record_play(url)
        self.assert_pattern_moves(self.chunks(self.frames(data), 10))
        self.host.post("record_stop", {"sessid": data["sessid"]})

    def test_a_file_that_is_not_there_gives_no_pictures(self):
        data = self.record_play(os.path.join(self.tmp, "missing.mp4"))
        frames = self.frames(data)
        self.assertIsNone(frames.next(timeout=15))


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
