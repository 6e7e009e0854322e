"""BrowserBridge's own Ice side through the staged service: the adapter "LumenDeck.Server"
(loopback unless configure.ini widens it) and the Demo servant "sess_webvideo", which decodes
its test source (here a SessionVideoV2 server, tests/peers/fake_video_server.py, playing an
ffmpeg-made clip) and pushes every picture to the Python clients of tests/peers/demo_client.py."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import Ice

import bridge_harness as h
from test_service_start import listening_addresses

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
PEERS = os.path.join(ROOT, "tests", "peers")
sys.path.insert(0, PEERS)
import demo_client  # noqa: E402
import ice_common  # noqa: E402

WIDTH, HEIGHT = 352, 288
PICTURE_BYTES = WIDTH * HEIGHT * 3 // 2


def psnr_to_nearest(picture, references, step=7):
    """PSNR (dB) of `picture` against the closest of `references`, on every `step`th byte."""
    best = None
    for ref in references:
        n = 0
        total = 0
        for i in range(0, PICTURE_BYTES, step):
            d = picture[i] - ref[i]
            total += d * d
            n += 1
        mse = total / n
        best = mse if best is None else min(best, mse)
    import math
    return float("inf") if best == 0 else 10 * math.log10(255.0 * 255.0 / best)


class DemoServant(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ice-web-")
        clip = os.path.join(cls.tmp, "clip.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "testsrc=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v", "25", "-c:v", "libx264",
                        "-preset", "ultrafast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", clip],
                       check=True, timeout=120)
        decoded = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", clip, "-f", "rawvideo",
                                  "-pix_fmt", "yuv420p", "-"], check=True, capture_output=True, timeout=120).stdout
        cls.references = [decoded[i:i + PICTURE_BYTES] for i in range(0, len(decoded), PICTURE_BYTES)]
        cls.source = ice_common.PeerProcess(["/usr/bin/python3", os.path.join(PEERS, "fake_video_server.py"),
                                             "--packets", clip, "--loop", "--exit-after-s", "200"])
        demo = {"protocol": "20006", "ipaddr": "127.0.0.1", "port": str(cls.source.port)}
        cls.bridge = h.Bridge(frame_source=False, plugins=[h.staged_plugin("MediaPipeline")], ini={"DEMO": demo})
        cls.bridge.start()
        cls.communicator = ice_common.make_communicator(client=True)

    @classmethod
    def tearDownClass(cls):
        cls.communicator.destroy()
        cls.bridge.stop()
        cls.source.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def client(self, **kw):
        c = demo_client.DemoClient(self.communicator, "127.0.0.1", self.bridge.ice_port, **kw)
        self.addCleanup(c.close)
        return c

    def test_pictures_reach_every_receiver_and_a_stuck_one_holds_up_nobody(self):
        stuck = self.client(stuck=True)
        stuck.add()
        self.assertTrue(stuck.receiver.wait_for(1, timeout=30), self.bridge.output_text()[-3000:])
        live = self.client()
        live.add()
        self.assertTrue(live.receiver.wait_for(30, timeout=30), "the stuck receiver held the others up")
        self.assertEqual(stuck.receiver.count, 1)
        width, height, frame = live.receiver.pictures[-1]
        self.assertEqual((width, height, len(frame)), (WIDTH, HEIGHT, PICTURE_BYTES))
        self.assertGreater(psnr_to_nearest(frame, self.references), 35.0)
        # One stream for all: the source was asked to play once.
        self.assertEqual(sum(1 for l in list(self.source.lines) if l.startswith("CALL ") and '"op": "realPlay"' in l), 1)

    def test_a_receiver_that_goes_away_is_dropped_with_one_line(self):
        gone = self.client()
        gone.add()
        self.assertTrue(gone.receiver.wait_for(2, timeout=30))
        identity = gone.identity.name
        gone.close()
        other = self.client()
        other.add()
        self.assertTrue(other.receiver.wait_for(10, timeout=30))
        self.assertTrue(self.bridge_output_has("removing client `%s'" % identity))
        self.assertEqual(self.bridge.output_text().count("removing client `%s'" % identity), 1)

    def test_the_same_receiver_added_twice_is_sent_each_picture_once(self):
        twice = self.client()
        twice.add()
        twice.add()
        once = self.client()
        once.add()
        self.assertTrue(once.receiver.wait_for(20, timeout=30))
        self.assertTrue(twice.receiver.wait_for(1, timeout=5))
        self.assertLessEqual(abs(twice.receiver.count - once.receiver.count), 3)
        self.assertEqual(self.bridge.output_text().count("adding client `%s'" % twice.identity.name), 2)

    def test_the_adapter_listens_on_loopback(self):
        self.assertEqual(listening_addresses(self.bridge.ice_port), ["0100007F"])
        self.assertTrue(self.bridge.wait_log("Endpoints:tcp -h 127.0.0.1 -p %d" % self.bridge.ice_port))

    def bridge_output_has(self, text, timeout=10):
        import time
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.bridge.output_text():
                return True
            time.sleep(0.1)
        return False


class WebAdapterSettings(unittest.TestCase):
    def test_without_a_test_source_add_client_answers_an_error_and_dials_nothing(self):
        with h.Bridge(frame_source=False, plugins=[h.staged_plugin("MediaPipeline")]) as b, \
                ice_common.make_communicator(client=True) as communicator:
            c = demo_client.DemoClient(communicator, "127.0.0.1", b.ice_port)
            with self.assertRaises(Ice.UnknownException) as raised:
                c.add()
            self.assertIn("no test source", str(raised.exception))
            self.assertTrue(b.wait_log("sess_webvideo: no test source is set"))
            c.close()

    def test_configure_ini_may_widen_the_adapter(self):
        with h.Bridge(frame_source=False, ini={"LISTEN": {"ice_bind_address": "0.0.0.0"}}) as b:
            self.assertTrue(b.wait_log("Endpoints:tcp -h 0.0.0.0 -p %d" % b.ice_port))
            self.assertEqual(listening_addresses(b.ice_port), ["00000000"])


if __name__ == "__main__":
    h.take_args()
    unittest.main()
