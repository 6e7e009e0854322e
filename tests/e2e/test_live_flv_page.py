"""`live` played in headless Chromium by the mpegts.js player: a test page (tests/e2e/www,
served by BridgeHost itself next to the player fetched by fetch_mpegts.py) posts `live` for a
live RTSP stream from GStreamer's server and plays the FLV body as it streams in. The video
element advances, shows the stream's size and the test pattern, and reports no player error.

  test_live_flv_page.py --stage <stage> --artifacts <folder> --mpegts <folder with mpegts.js>
"""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import urllib.parse

import cdp
import live_harness as lh

HERE = os.path.dirname(os.path.abspath(__file__))
MPEGTS = {"mpegts": ""}


class LiveFlvInChromium(unittest.TestCase):
    def test_mpegts_js_plays_the_stream_and_the_video_advances(self):
        player = os.path.join(MPEGTS["mpegts"], "mpegts.js")
        self.assertTrue(os.path.exists(player), "mpegts.js was not fetched (see e2e.mpegts_js): %s" % player)
        tmp = tempfile.mkdtemp(prefix="live-flv-page-")
        artifacts = lh.ARGS["artifacts"] or tmp
        os.makedirs(artifacts, exist_ok=True)
        try:
            clip = lh.TestClip(tmp, seconds=60, size="640x360")
            with lh.RtspServer({"live": clip.path}) as rtsp, lh.BridgeHost() as host, cdp.Browser() as browser:
                www = os.path.join(host.folder, "www")
                shutil.copy(player, www)
                shutil.copy(os.path.join(HERE, "www", "live_flv.html"), www)
                browser.open("http://127.0.0.1:%d/live_flv.html?src=%s" % (
                    lh.COMMAND_PORT, urllib.parse.quote(rtsp.url("live"), safe="")))
                playing = browser.wait_for("window.flv && window.flv.time > 1.0 && window.flv", timeout=60)
                if not playing:
                    browser.screenshot(os.path.join(artifacts, "live_flv_failed.png"))
                    self.fail("the video did not advance: %s\n%s" % (
                        browser.evaluate("JSON.stringify(window.flv || null)"), host.log_text()[-4000:]))
                then = playing["time"]
                time.sleep(2.0)
                now = browser.evaluate("window.flv")
                browser.screenshot(os.path.join(artifacts, "live_flv.png"))
                rgb = bytes(json.loads(browser.evaluate("window.stillRgb()")))

                self.assertEqual(now["errors"], [])
                self.assertGreater(now["time"], then + 1.0, "the video stopped: %s" % now)
                self.assertEqual((now["width"], now["height"]), (640, 360))
                self.assertEqual(lh.pattern_mismatches(rgb, 640, 360), [])
                self.assertEqual(host.stream_processes(), [], "live plays the stream directly")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    lh.take_args()
    lh.lib.take_args(MPEGTS)
    unittest.main()
