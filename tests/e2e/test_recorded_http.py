"""Recorded video through the staged BridgeHost over HTTP: a recorded range made with ffmpeg,
served by the Python SessionVideoV2 server (tests/peers/fake_video_server.py) with wall-clock
stamps and a record table; the day sheet, pacing, seeks, pause and resume, the absolute time
and snapshots, read from the command port and the frame port.

Requests of protocol 20006 name the video service itself: the stream player opens them with
RemoteSessionSource directly, every other protocol goes through the child stream process."""
import base64
import json
import os
import shutil
import tempfile
import time
import unittest

import live_harness as lh

W, H = 320, 240
DAY = "2024-05-01"
RANGE_START = DAY + " 10:00:00"
RANGE_END = DAY + " 10:02:00"
GOP_MS = 1000  # the clip has a key frame every 25 frames


class RecordedVideoOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="recorded-http-")
        cls.clip = lh.TestClip(cls.tmp, seconds=120, size="%dx%d" % (W, H))
        records = [
            {"startTime": DAY + " 00:00:00", "endTime": DAY + " 00:10:00", "fileName": "a", "fileSize": 1},
            {"startTime": DAY + " 10:00:00", "endTime": DAY + " 10:30:00", "fileName": "b", "fileSize": 2},
            {"startTime": DAY + " 23:30:00", "endTime": DAY + " 23:59:59", "fileName": "c", "fileSize": 3},
        ]
        cls.records = os.path.join(cls.tmp, "records.json")
        with open(cls.records, "w") as f:
            json.dump(records, f)
        cls.server = lh.VideoServer("--packets", cls.clip.path, "--interval-ms", "0", "--record-start", RANGE_START,
                                    "--keepalive-ms", "100", "--records", cls.records)
        cls.silent = lh.VideoServer("--hang-ops", "queryRecord")
        cls.rtsp = lh.RtspServer({"live": cls.clip.path})
        cls.host = lh.BridgeHost(extra_ini={"RECORD": {"query_timeout_ms": "1500"}})
        try:
            cls.host.start()
        except Exception:
            for peer in (cls.server, cls.silent, cls.rtsp):
                peer.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        for peer in (cls.server, cls.silent, cls.rtsp):
            peer.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())
        self.streams = []
        self.sessions = []

    def tearDown(self):
        for s in self.streams:
            s.close()
        for sessid in self.sessions:
            self.host.post("record_stop", {"sessid": sessid})

    # -- helpers --
    def query(self, server_port, date=DAY, **extra):
        body = {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1", "port": server_port, "chann_sn": "cam-1",
                "date": date}
        body.update(extra)
        return self.host.post("record_query", body)

    def play(self, start=RANGE_START, end=RANGE_END):
        reply = self.host.post("record_play", {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1",
                                               "port": self.server.port, "chann_sn": "cam-1", "seq": 4,
                                               "start_time": start, "end_time": end})
        self.assertEqual(reply["error"], 0, reply)
        data = reply["data"]
        self.sessions.append(data["sessid"])
        frames = self.host.frames(data["url"] + "&width=%d&height=%d" % (W, H))
        self.streams.append(frames)
        return data, frames

    def chunk(self, frames):
        c = frames.next(timeout=20)
        self.assertIsNotNone(c, "the frame stream ended:\n" + self.host.log_text()[-3000:])
        return c

    def chunks_for(self, frames, seconds):
        out, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            out.append((time.monotonic(), self.chunk(frames)))
        return out

    # -- the day sheet --
    def test_record_query_answers_the_day_sheet_of_the_record_table(self):
        queries = len(self.server.calls("queryRecord"))
        reply = self.query(self.server.port, rec_type=3)
        self.assertEqual(reply["error"], 0, reply)
        sheet = reply["data"]["sheet"]
        self.assertEqual(reply["data"]["sessid"], "")
        self.assertEqual(len(sheet), 144)
        ones = [k for k, c in enumerate(sheet) if c == "1"]
        self.assertEqual(ones, [0, 60, 61, 62, 141, 142, 143], sheet)
        condition = self.server.wait_call("queryRecord", after=queries)["args"]["condition"]
        self.assertEqual((condition["startTime"], condition["endTime"], condition["recType"]),
                         (DAY + " 00:00:00", DAY + " 23:59:59", 3))

    def test_a_query_that_fails_or_never_answers_is_an_error_and_live_keeps_streaming(self):
        live = self.host.real_play(self.rtsp.url("live"))["data"]
        frames = self.host.frames(live["url"] + "&width=%d&height=%d" % (W, H))
        self.streams.append(frames)
        self.chunk(frames)
        started = time.monotonic()
        reply = self.query(self.silent.port)
        took = time.monotonic() - started
        self.assertEqual(reply["error"], -16, reply)
        self.assertEqual(reply["data"], {"sessid": ""})
        self.assertLess(took, 10, "the query is bounded by [RECORD] query_timeout_ms")
        # While the query hung, the live session went on: its chunks keep coming.
        for _ in range(25):
            self.chunk(frames)
        for port, ipaddr in ((lh.free_port(), "127.0.0.1"), (self.server.port, "127.0.0.1 -p 1"),
                             (self.server.port, "127.0.0.1:tcp -h 10.0.0.1"), (0, "127.0.0.1")):
            before = len(self.server.calls("queryRecord"))
            reply = self.query(port, ipaddr=ipaddr)
            self.assertEqual(reply["error"], -16, (ipaddr, port, reply))
            self.assertEqual(len(self.server.calls("queryRecord")), before, "nothing reached the server")
        self.host.post("real_stop", {"sessid": live["sessid"]})

    def test_record_query_parameters(self):
        for body, error in (({"date": "2024-5-1"}, -11), ({"port": "10000"}, -11), ({"chann_sn": 7}, -11)):
            self.assertEqual(self.query(self.server.port, **body)["error"], error, body)

    # -- playback --
    def test_playback_is_paced_at_the_speed_of_the_recording(self):
        data, frames = self.play()
        first = self.chunk(frames)
        self.assertEqual((first.width, first.height), (W, H))
        self.assertEqual(first.record_length, 120 * 1000, "the server's length: 3000 frames of 40 ms")
        samples = self.chunks_for(frames, 4.0)
        (t0, c0), (t1, c1) = samples[0], samples[-1]
        rate = (c1.record_pos - c0.record_pos) / (t1 - t0)
        self.assertGreater(rate, 850, "position ms per second")
        self.assertLess(rate, 1150, "position ms per second")
        self.assertGreater(len(samples), 80, "about 25 pictures a second")

    def test_a_seek_lands_within_one_gop_of_the_asked_position(self):
        data, frames = self.play()
        self.chunk(frames)
        for asked in (60000, 30000, 90500):
            seeks = len(self.server.events("seek"))
            self.host.post("record_set_pos", {"sessid": data["sessid"], "pos": asked})
            landed = self.server.wait_event("seek", after=seeks)
            self.assertIsNotNone(landed)
            self.assertTrue(asked - GOP_MS < landed["landed_ms"] <= asked, landed)
            # The pictures that follow carry the new position.
            deadline = time.monotonic() + 10
            while True:
                c = self.chunk(frames)
                if asked - GOP_MS < c.record_pos <= asked + 2000:
                    break
                self.assertLess(time.monotonic(), deadline, "position %d after a seek to %d" % (c.record_pos, asked))

    def test_absolute_time_follows_the_servers_wall_clock_stamps(self):
        data, frames = self.play()
        self.chunk(frames)
        seeks = len(self.server.events("seek"))
        self.host.post("record_set_abstime", {"sessid": data["sessid"], "abstime": DAY + " 10:01:00"})
        self.assertIsNotNone(self.server.wait_event("seek", after=seeks))
        deadline = time.monotonic() + 10
        while self.chunk(frames).record_pos < 59000:
            self.assertLess(time.monotonic(), deadline)
        for _ in range(25):
            c = self.chunk(frames)
        reply = self.host.post("record_get_abstime", {"sessid": data["sessid"]})
        self.assertEqual(reply["error"], 0)
        text = reply["data"]["abstime"]
        self.assertTrue(text.startswith(DAY + " 10:01:0"), text)
        seconds = int(text[-2:])
        self.assertLessEqual(abs(seconds - (c.record_pos - 60000) / 1000.0), 2, (text, c.record_pos))

    def test_pause_freezes_the_picture_while_chunks_keep_flowing_and_resume_moves_it(self):
        data, frames = self.play()
        self.chunks_for(frames, 1.0)
        pauses, resumes = len(self.server.events("paused")), len(self.server.events("resumed"))
        self.host.post("record_pause", {"sessid": data["sessid"]})
        self.assertIsNotNone(self.server.wait_event("paused", after=pauses))
        self.chunks_for(frames, 0.5)  # what was on its way
        paused = self.chunks_for(frames, 2.0)
        self.assertGreater(len(paused), 8, "keep-alives go on showing the picture")
        self.assertEqual(len({c.picture for _, c in paused}), 1, "the picture is frozen")
        self.assertEqual(len({c.record_pos for _, c in paused}), 1, "the position stands still")
        self.host.post("record_resume", {"sessid": data["sessid"]})
        self.assertIsNotNone(self.server.wait_event("resumed", after=resumes))
        moving = self.chunks_for(frames, 1.5)
        self.assertGreater(len({c.picture for _, c in moving}), 10)
        self.assertGreater(moving[-1][1].record_pos, paused[-1][1].record_pos)

    def test_record_get_pos_only_reads(self):
        data, frames = self.play()
        for _ in range(30):
            c = self.chunk(frames)
        before = len(self.server.calls("recordSetPos"))
        reply = self.host.post("record_get_pos", {"sessid": data["sessid"], "pos": 99000})
        self.assertEqual(reply["error"], 0, reply)
        self.assertLessEqual(abs(reply["data"]["pos"] - c.record_pos), 1000)
        self.assertEqual(reply["data"]["length"], 120000)
        for _ in range(10):
            self.chunk(frames)
        self.assertEqual(len(self.server.calls("recordSetPos")), before, "no seek")
        self.assertLess(self.chunk(frames).record_pos, 20000)

    def test_snapshot_of_a_recorded_session_is_a_jpeg_of_the_stream(self):
        data, frames = self.play()
        self.chunk(frames)
        reply = self.host.post("record_snap", {"sessid": data["sessid"]})
        prefix = "data:image/jpg;base64,"
        self.assertTrue(reply["data"].startswith(prefix))
        self.assertEqual(lh.image_size(base64.b64decode(reply["data"][len(prefix):])), (W, H, "mjpeg"))

    def test_record_stop_ends_the_frame_stream(self):
        data, frames = self.play()
        self.chunk(frames)
        ends = len(self.server.events("stream_end"))
        self.host.post("record_stop", {"sessid": data["sessid"]})
        self.assertIsNotNone(frames.wait_end(10))
        self.assertIsNotNone(self.server.wait_event("stream_end", after=ends))


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
