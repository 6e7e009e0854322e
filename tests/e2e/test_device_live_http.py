"""Live view of simulated devices through the staged BridgeHost: real_play with protocol 2
(Hikvision) and 3 (Dahua) reaches the vendor SDK stand-ins through the child stream process,
and the frame port carries the pictures of the channel's clip. A refused login, a busy device, a
missing one and a device that drops off mid-stream leave their sessions without pictures, which
end them, and the service stays up. No log holds a device password."""
import json
import os
import shutil
import tempfile
import unittest

import live_harness as lh

CLIP_W, CLIP_H = 640, 360
PASSWORD = "e2e-Device-pa55"
PROTOCOL_HIKVISION, PROTOCOL_DAHUA = 2, 3


def device(vendor, port, clip, **extra):
    d = {"vendor": vendor, "address": "127.0.0.1", "port": port, "user": "admin", "password": PASSWORD,
         "channels": [{"channel": 1, "main": clip, "fps": 25}]}
    d.update(extra)
    return d


class DeviceLiveViewOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="device-http-")
        cls.clip = lh.TestClip(cls.tmp, seconds=60, size="%dx%d" % (CLIP_W, CLIP_H))
        cls.calls = os.path.join(cls.tmp, "calls.log")
        config = {"call_log": cls.calls, "devices": [
            device("hikvision", 8000, cls.clip.path, start_channel=33),
            device("hikvision", 8001, cls.clip.path, busy=True),
            device("hikvision", 8005, cls.clip.path, gone_after_frames=75),
            device("dahua", 37777, cls.clip.path),
        ]}
        path = os.path.join(cls.tmp, "devices.json")
        with open(path, "w") as f:
            json.dump(config, f)
        # The stand-ins in BridgeHost and in its children read this file.
        os.environ["LUMENDECK_DEVICE_SIM"] = path
        cls.host = lh.BridgeHost()
        try:
            cls.host.start()
        except Exception:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        os.environ.pop("LUMENDECK_DEVICE_SIM", None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())
        self.streams = []

    def tearDown(self):
        for s in self.streams:
            s.close()

    def real_play(self, protocol, port, password=PASSWORD, stream=0):
        return self.host.post("real_play", {"protocol": protocol, "ipaddr": "127.0.0.1", "port": port, "channel": 1,
                                            "stream": stream, "user_name": "admin", "user_pwd": password,
                                            "chann_sn": "dev-%d-%d" % (port, stream), "seq": port})

    def frames_of(self, reply):
        self.assertEqual(reply["error"], 0, reply)
        s = self.host.frames(reply["data"]["url"] + "&width=%d&height=%d" % (CLIP_W, CLIP_H))
        self.streams.append(s)
        return s

    def check_pattern(self, frames, count=25):
        chunks = []
        for i in range(count):
            c = frames.next(timeout=30)
            self.assertIsNotNone(c, "stream ended after %d chunks\n%s" % (i, self.host.log_text()[-3000:]))
            chunks.append(c)
        for c in chunks:
            self.assertEqual((c.width, c.height), (CLIP_W, CLIP_H))
            self.assertEqual(len(c.picture), CLIP_W * CLIP_H * 3 // 2)
        rgb = lh.raw_to_rgb(chunks[-1].picture, CLIP_W, CLIP_H, "yuv420p")
        self.assertEqual(lh.pattern_mismatches(rgb, CLIP_W, CLIP_H), [])
        first = lh.raw_to_rgb(chunks[0].picture, CLIP_W, CLIP_H, "yuv420p")
        self.assertGreater(lh.changed_fraction(first, rgb), 0.002, "the pattern does not move")

    def calls_text(self):
        try:
            with open(self.calls) as f:
                return f.read()
        except OSError:
            return ""

    def test_hikvision_channel_plays_on_the_frame_port_through_the_child(self):
        reply = self.real_play(PROTOCOL_HIKVISION, 8000)
        frames = self.frames_of(reply)
        self.check_pattern(frames)
        self.assertTrue(self.host.stream_processes(), "no child stream process serves the device")
        self.assertIn("channel=33 link_mode=0x00000000", self.calls_text())
        ptz = self.host.post("real_ptz_control", {"sessid": reply["data"]["sessid"], "command": 21, "stop_flag": 0,
                                                  "index": 0, "speed": 4})
        self.assertEqual(ptz["error"], 0)
        self.host.post("real_stop", {"sessid": reply["data"]["sessid"]})

    def test_dahua_channel_plays_on_the_frame_port_through_the_child(self):
        reply = self.real_play(PROTOCOL_DAHUA, 37777)
        self.check_pattern(self.frames_of(reply))
        self.assertIn("CLIENT_StartRealPlay(11)", self.calls_text())
        self.host.post("real_stop", {"sessid": reply["data"]["sessid"]})

    def child_log(self):
        try:
            with open(os.path.join(self.host.root, "private/Codec/Test/log/Process.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def test_refused_and_busy_logins_end_their_sessions_and_the_service_goes_on(self):
        # The live player opens its stream on its own thread: real_play answers with a session,
        # which gets no picture and ends once the source has refused the stream.
        # The stand-ins' call log (one write a line) shows each device's answer.
        cases = [(PROTOCOL_HIKVISION, 8000, "wrong", "port=8000 user=admin async=0 -> -1 error=1\n"),
                 (PROTOCOL_HIKVISION, 8001, PASSWORD, "port=8001 user=admin async=0 -> -1 error=52\n"),
                 (PROTOCOL_HIKVISION, 8099, PASSWORD, "port=8099 user=admin async=0 -> -1 error=7\n"),
                 (PROTOCOL_DAHUA, 37777, "wrong", "port=37777 user=admin -> 0 error=1\n")]
        streams = []
        for protocol, port, password, _ in cases:
            reply = self.real_play(protocol, port, password, stream=1)
            self.assertEqual(reply["error"], 0, reply)
            streams.append(self.frames_of(reply))
        for (protocol, port, _, logged), frames in zip(cases, streams):
            with self.subTest(protocol=protocol, port=port):
                self.assertIsNone(frames.next(timeout=20), "a picture from a refused login")
                self.assertIn(logged, self.calls_text())
        self.assertTrue(self.host.alive())
        self.assertEqual(self.host.post("version")["error"], 0)
        reply = self.real_play(PROTOCOL_DAHUA, 37777, stream=1)
        self.assertIsNotNone(self.frames_of(reply).next(timeout=30))
        self.host.post("real_stop", {"sessid": reply["data"]["sessid"]})

    def test_a_device_that_drops_off_ends_its_session(self):
        frames = self.frames_of(self.real_play(PROTOCOL_HIKVISION, 8005))
        self.assertIsNotNone(frames.next(timeout=30))
        # No picture for more than 8 s ends the session and its frame stream.
        took = frames.wait_end(30)
        self.assertIsNotNone(took, "the session outlived its device")
        self.assertIn("device 127.0.0.1:8005 dropped off", self.calls_text())
        self.assertTrue(self.host.alive())
        self.assertEqual(self.host.post("version")["error"], 0)

    def test_zz_no_log_holds_a_device_password(self):
        # Runs last (alphabetical order): every other test has logged by now.
        child_log = self.child_log()
        for name, text in (("LumenDeck.log", self.host.log_text()), ("console", self.host.output()),
                           ("child log", child_log), ("call log", self.calls_text())):
            self.assertNotIn(PASSWORD, text, name)
        self.assertIn("NET_DVR_Login_V40", self.calls_text())


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
