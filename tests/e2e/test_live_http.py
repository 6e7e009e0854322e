"""Live view through the staged BridgeHost over HTTP: a live RTSP stream from the GStreamer
server, routed through the child stream process, pulled from the frame port.

Every test plays its own session (its own `stream` number or its own server), so the tests
share one BridgeHost and one RTSP server."""
import base64
import json
import os
import shutil
import tempfile
import time
import unittest

import live_harness as lh

CLIP_W, CLIP_H = 640, 360
I420 = CLIP_W * CLIP_H * 3 // 2


class LiveViewOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="live-http-")
        cls.clip = lh.TestClip(cls.tmp, seconds=120, size="%dx%d" % (CLIP_W, CLIP_H))
        cls.rtsp = lh.RtspServer({"live": cls.clip.path, "other": cls.clip.path})
        cls.snap_root = os.path.join(cls.tmp, "snapshots")
        cls.host = lh.BridgeHost(extra_ini={"FILES": {"snapshot_root": cls.snap_root}})
        try:
            cls.host.start()
        except Exception:
            cls.rtsp.stop()
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise
        cls.url = cls.rtsp.url("live")
        cls.artifacts = lh.ARGS["artifacts"] or cls.tmp
        os.makedirs(cls.artifacts, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.rtsp.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())
        self.streams = []

    def tearDown(self):
        for s in self.streams:
            s.close()

    def play(self, stream, url=None):
        reply = self.host.real_play(url or self.url, stream=stream, seq=stream * 10)
        self.assertEqual(reply["error"], 0, reply)
        self.assertEqual(reply["message"], "success")
        return reply["data"]

    def open_frames(self, data, query=""):
        s = self.host.frames(data["url"] + query)
        self.streams.append(s)
        return s

    def test_real_play_twice_answers_the_same_session_another_stream_a_new_one(self):
        first = self.play(1)
        again = self.play(1)
        other_stream = self.play(2)
        other_url = self.play(1, self.rtsp.url("other"))
        self.assertEqual(len(first["sessid"]), 36)
        self.assertEqual(first["sessid"], again["sessid"])
        self.assertNotEqual(first["sessid"], other_stream["sessid"])
        self.assertNotEqual(first["sessid"], other_url["sessid"])
        self.assertEqual(first["seq"], 10)
        self.assertEqual(first["url"], "http://127.0.0.1:%d/lumendeck/real_frames?sessid=%s"
                         % (self.host.video_port, first["sessid"]))
        for d in (first, other_stream, other_url):
            self.host.post("real_stop", {"sessid": d["sessid"]})
        # A stopped session is not handed out again.
        self.assertNotEqual(self.play(1)["sessid"], first["sessid"])

    def test_a_wrong_password_gets_a_session_of_its_own(self):
        def play(**fields):
            reply = self.host.real_play(self.url, stream=30, **fields)
            self.assertEqual(reply["error"], 0, reply)
            return reply["data"]["sessid"]
        right = play(user_name="operator", user_pwd="right")
        self.assertEqual(play(user_name="operator", user_pwd="right"), right)
        others = [play(user_name="operator", user_pwd="wrong"), play(user_name="guest", user_pwd="right"),
                  play(user_name="operator", user_pwd="right", port=8554)]
        for sessid in others:
            self.assertNotEqual(sessid, right)
        self.assertEqual(len(set(others)), 3)
        for sessid in [right] + others:
            self.host.post("real_stop", {"sessid": sessid})

    def test_a_url_its_protocol_cannot_play_is_refused_at_once(self):
        rtmp = 20005
        cases = [(lh.PROTOCOL_RTSP, "http://127.0.0.1:%d/live" % self.rtsp.port),
                 (lh.PROTOCOL_RTSP, "file:///etc/passwd"), (lh.PROTOCOL_RTSP, "/etc/passwd"),
                 (lh.PROTOCOL_RTSP, "rtmp://127.0.0.1/live/x"), (lh.PROTOCOL_RTSP, "xrtsp://127.0.0.1/live"),
                 (lh.PROTOCOL_RTSP, ""), (rtmp, self.url), (rtmp, "http://127.0.0.1/live"), (rtmp, "rtmps:/x")]
        for protocol, url in cases:
            with self.subTest(protocol=protocol, url=url):
                started = time.monotonic()
                reply = self.host.post("real_play", {"protocol": protocol, "url": url, "stream": 31})
                self.assertLess(time.monotonic() - started, 2.0)
                self.assertEqual(reply["error"], -16, reply)
                self.assertNotIn("message", reply)
                self.assertEqual(reply["data"], {"sessid": ""})
        self.assertIn("real_play refused: protocol 20005 does not play", self.host.log_text())
        # Letter case of the scheme does not matter.
        data = self.play(32, "RTSP" + self.url[4:])
        self.host.post("real_stop", {"sessid": data["sessid"]})

    def test_fifty_chunks_carry_the_pattern_moving(self):
        frames = self.open_frames(self.play(3), "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        self.assertIn("Transfer-Encoding: chunked", frames.head)
        self.assertIn("Content-Type: application/octet-stream", frames.head)
        chunks = []
        for i in range(50):
            c = frames.next(timeout=30)
            self.assertIsNotNone(c, "stream ended after %d chunks" % i)
            chunks.append(c)
        for c in chunks:
            self.assertEqual(int(c.size_line, 16), c.chunk_size)
            self.assertEqual(c.chunk_size, 1024 + I420)
            self.assertEqual(c.magic, b"ZQ-STREAM-FILE\0")
            self.assertEqual((c.width, c.height), (CLIP_W, CLIP_H))
            self.assertEqual((c.record_length, c.record_pos), (0, 0))
            self.assertTrue(c.header_rest_is_zero())
            self.assertEqual(len(c.picture), I420)
        png = os.path.join(self.artifacts, "live_chunk.png")
        lh.raw_to_png(chunks[-1].picture, CLIP_W, CLIP_H, "yuv420p", png)
        w, h, rgb = lh.png_to_rgb(png)
        self.assertEqual((w, h), (CLIP_W, CLIP_H))
        self.assertEqual(lh.pattern_mismatches(rgb, w, h), [])
        first = lh.raw_to_rgb(chunks[0].picture, CLIP_W, CLIP_H, "yuv420p")
        self.assertGreater(lh.changed_fraction(first, rgb), 0.002, "the pattern does not move")

    def test_bgra_at_another_size(self):
        frames = self.open_frames(self.play(4), "&width=352&height=288&frame_type=1")
        for _ in range(10):
            c = frames.next(timeout=30)
            self.assertIsNotNone(c)
            self.assertEqual(c.chunk_size, 1024 + 352 * 288 * 4)
            self.assertEqual(int(c.size_line, 16), c.chunk_size)
            self.assertEqual((c.width, c.height), (352, 288))
        self.assertTrue(all(a == 255 for a in c.picture[3::4 * 97]), "BGRA alpha is opaque")
        rgb = lh.raw_to_rgb(c.picture, 352, 288, "bgra")
        self.assertEqual(lh.pattern_mismatches(rgb, 352, 288), [])

    def test_snapshot_is_a_jpeg_of_the_stream_size(self):
        data = self.play(5)
        frames = self.open_frames(data, "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        self.assertIsNotNone(frames.next(timeout=30))
        # Files go below the snapshot root only ([FILES] snapshot_root); a file that was not
        # written answers -1, and the picture comes back all the same.
        root = self.snap_root
        folder = os.path.join(root, "cam")
        os.makedirs(folder, exist_ok=True)
        outside = tempfile.mkdtemp(dir=self.tmp)
        os.symlink(outside, os.path.join(root, "link"))
        # A hard link planted in the root names a file outside it.
        elsewhere = os.path.join(self.tmp, "elsewhere.jpg")
        with open(elsewhere, "wb") as f:
            f.write(b"keep")
        os.link(elsewhere, os.path.join(root, "hard.jpg"))
        cases = [("", None), (os.path.join(folder, "snap.jpg"), os.path.join(folder, "snap.jpg")),
                 ("cam/rel.jpg", os.path.join(folder, "rel.jpg")), (os.path.join(folder, "snap.txt"), None),
                 (os.path.join(folder, "sub", "..", "snap2.jpg"), None), (os.path.join(outside, "out.jpg"), None),
                 ("link/through.jpg", None), ("hard.jpg", None), (os.path.join(root, "hard.jpg"), None)]
        for path, lands in cases:
            with self.subTest(file_path=path):
                body = {"sessid": data["sessid"]}
                if path:
                    body["file_path"] = path
                reply = self.host.post("real_snap", body)
                self.assertEqual(reply["error"], 0 if lands or not path else -1, reply.get("message"))
                prefix = "data:image/jpg;base64,"
                self.assertTrue(reply["data"].startswith(prefix))
                jpeg = base64.b64decode(reply["data"][len(prefix):])
                self.assertEqual(jpeg[:2], b"\xff\xd8")
                self.assertEqual(lh.image_size(jpeg), (CLIP_W, CLIP_H, "mjpeg"))
                if lands:
                    with open(lands, "rb") as f:
                        self.assertEqual(f.read(), jpeg)
                elif path:
                    self.assertEqual(reply["message"], "snapshot file not written")
                    if "hard" not in path:  # the planted link stays as it was (checked below)
                        self.assertFalse(os.path.exists(path))
        self.assertFalse(os.path.exists(os.path.join(folder, "snap2.jpg")))
        self.assertEqual(os.listdir(outside), [])
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"keep", "written through a hard link")
        deadline = time.time() + 10  # the log reaches its file within a second or so
        while time.time() < deadline and "has other hard links" not in self.host.log_text():
            time.sleep(0.1)
        self.assertIn("has other hard links", self.host.log_text())
        reply = self.host.post("real_snap", {"sessid": "no-such-session"})
        self.assertEqual((reply["error"], reply["data"]), (0, "data:image/jpg;base64,"))
        reply = self.host.post("real_snap", {"sessid": "no-such-session", "file_path": "none.jpg"})
        self.assertEqual((reply["error"], reply["data"]), (-1, "data:image/jpg;base64,"))
        self.assertFalse(os.path.exists(os.path.join(root, "none.jpg")))

    def test_real_stop_ends_the_frame_stream(self):
        data = self.play(6)
        frames = self.open_frames(data, "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        for _ in range(3):
            self.assertIsNotNone(frames.next(timeout=30))
        reply = self.host.post("real_stop", {"sessid": data["sessid"]})
        self.assertEqual((reply["error"], reply.get("data")), (0, None))
        took = frames.wait_end(10)
        self.assertIsNotNone(took, "the frame stream went on after real_stop")
        reply = self.host.post("real_stop", {"sessid": data["sessid"]})
        self.assertEqual(reply["error"], 0)

    def test_no_frame_requests_end_the_session_and_its_child(self):
        before = set(self.host.stream_processes())
        start = time.time()
        data = self.play(7)
        child = None
        while time.time() - start < 15 and child is None:
            new = set(self.host.stream_processes()) - before
            child = next(iter(new), None)
            time.sleep(0.1)
        self.assertIsNotNone(child, "no child stream process was started")
        while time.time() - start < 30 and child in self.host.stream_processes():
            time.sleep(0.2)
        gone_after = time.time() - start
        self.assertNotIn(child, self.host.stream_processes(), "the child outlived its session")
        self.assertGreater(gone_after, 5.0, "ended before the idle time")
        # The session is gone: the frame port answers its head and ends.
        frames = self.open_frames(data)
        self.assertIsNone(frames.next(timeout=10))
        self.assertTrue(self.host.alive())

    def test_killing_the_rtsp_server_ends_the_session(self):
        with lh.RtspServer({"doomed": self.clip.path}) as doomed:
            data = self.play(8, doomed.url("doomed"))
            frames = self.open_frames(data, "&width=%d&height=%d" % (CLIP_W, CLIP_H))
            for _ in range(5):
                self.assertIsNotNone(frames.next(timeout=30))
            doomed.kill()
            took = frames.wait_end(20)
        self.assertIsNotNone(took, "the session outlived its stream")
        # No picture for more than 8 s ends it; the registry then ends the frame stream.
        self.assertLess(took, 12.0)

    def test_bad_bodies_answer_parameter_fail(self):
        not_json = ["", "not json", "{", "[1, 2]", "null", "42", '"text"']
        cases = [("real_play", b) for b in not_json]
        for command in ("real_stop", "real_resize", "real_ptz_control", "real_snap"):
            cases += [(command, b) for b in not_json]
            cases += [(command, "{}"), (command, '{"sessid": 5}'), (command, '{"sessid": null}')]
        cases += [
            ("real_resize", '{"sessid": "x", "width": "704", "height": 576}'),
            ("real_resize", '{"sessid": "x", "width": 704}'),
            ("real_resize", '{"sessid": "x", "width": 1e20, "height": 576}'),
            ("real_resize", '{"sessid": "x", "width": 704, "height": true}'),
            ("real_ptz_control", '{"sessid": "x", "command": 21, "stop_flag": 0, "index": 0}'),
            ("real_ptz_control", '{"sessid": "x", "command": "21", "stop_flag": 0, "index": 0, "speed": 4}'),
            ("real_ptz_control", '{"sessid": "x", "command": 21, "stop_flag": 0, "index": 0, "speed": 9e99}'),
        ]
        for command, body in cases:
            with self.subTest(command=command, body=body):
                status, raw = self.host.post_raw(command, body)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                reply = json.loads(raw.decode("utf-8"))
                self.assertEqual(reply["error"], -11)
                self.assertEqual(reply["message"], "parameter fail")
                self.assertEqual(reply["method"], command)
                if command == "real_play":
                    self.assertEqual(reply["data"], {"sessid": ""})
        self.assertTrue(self.host.alive())

    def test_commands_on_an_unknown_session_answer_success(self):
        cases = [
            ("real_stop", {"sessid": "no-such-session"}, None),
            ("real_resize", {"sessid": "no-such-session", "width": 352, "height": 288}, None),
            ("real_ptz_control", {"sessid": "no-such-session", "command": 21, "stop_flag": 0, "index": 0,
                                  "speed": 4}, None),
            ("real_snap", {"sessid": "no-such-session"}, "data:image/jpg;base64,"),
        ]
        for command, body, data in cases:
            with self.subTest(command=command):
                reply = self.host.post(command, body)
                self.assertEqual((reply["error"], reply["message"], reply["method"]), (0, "success", command))
                self.assertEqual(reply.get("data"), data)

    def test_ptz_on_a_playing_session_keeps_it_playing(self):
        data = self.play(10)
        frames = self.open_frames(data, "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        self.assertIsNotNone(frames.next(timeout=30))
        reply = self.host.post("real_ptz_control", {"sessid": data["sessid"], "command": 21, "stop_flag": 0,
                                                    "index": 0, "speed": 4})
        self.assertEqual(reply["error"], 0)
        for _ in range(5):
            self.assertIsNotNone(frames.next(timeout=30))
        self.host.post("real_stop", {"sessid": data["sessid"]})

    def test_resize_to_100000_is_clamped_and_the_process_survives(self):
        data = self.play(9)
        frames = self.open_frames(data, "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        self.assertIsNotNone(frames.next(timeout=30))
        reply = self.host.post("real_resize", {"sessid": data["sessid"], "width": 100000, "height": 100000})
        self.assertEqual(reply["error"], 0)
        deadline = time.time() + 30
        c = None
        while time.time() < deadline:
            c = frames.next(timeout=30)
            self.assertIsNotNone(c)
            if c.width != CLIP_W:
                break
        self.assertEqual((c.width, c.height), (4000, 4000))
        self.assertEqual(c.chunk_size, 1024 + 4000 * 4000 * 3 // 2)
        self.assertTrue(self.host.alive())
        self.assertEqual(self.host.post("version")["error"], 0)
        self.host.post("real_stop", {"sessid": data["sessid"]})


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
