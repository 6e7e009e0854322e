"""The demo page in headless Chromium: it plays a live RTSP stream from the GStreamer server
through BridgeHost and the child stream process and draws it on its canvas. The canvas must
show the test pattern, and its pixels must change between two moments. A screenshot is kept
as a CI artefact (live_view.png in the artefact folder)."""
import json
import os
import shutil
import tempfile
import time
import unittest
import urllib.parse

import cdp
import live_harness as lh

# The canvas pixels as RGB bytes, sampled into a JSON array (every 7th pixel), plus its size.
CANVAS_PIXELS = """(() => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = [];
  for (let i = 0; i < d.length; i += 4) rgb.push(d[i], d[i + 1], d[i + 2]);
  return JSON.stringify({w: c.width, h: c.height, rgb: rgb});
})()"""


class LiveViewPage(unittest.TestCase):
    def test_page_plays_the_live_stream_on_its_canvas(self):
        tmp = tempfile.mkdtemp(prefix="live-page-")
        artifacts = lh.ARGS["artifacts"] or tmp
        os.makedirs(artifacts, exist_ok=True)
        try:
            clip = lh.TestClip(tmp, seconds=60, size="640x360")
            with lh.RtspServer({"live": clip.path}) as rtsp, lh.BridgeHost() as host, cdp.Browser() as browser:
                page = "http://127.0.0.1:%d/?src=%s&width=640&height=360" % (
                    lh.COMMAND_PORT, urllib.parse.quote(rtsp.url("live"), safe=""))
                browser.open(page)
                state = browser.wait_for("window.lumendeck && window.lumendeck.pictures >= 10 "
                                         "&& window.lumendeck", timeout=60)
                if not state:
                    browser.screenshot(os.path.join(artifacts, "live_view_failed.png"))
                    self.fail("the page drew no pictures: %s\n%s" % (
                        browser.evaluate("JSON.stringify(window.lumendeck || null)"), host.log_text()[-4000:]))
                self.assertEqual(state["source"], rtsp.url("live"))
                self.assertEqual(len(state["sessid"]), 36)
                first = json.loads(browser.evaluate(CANVAS_PIXELS))
                count_then = browser.evaluate("window.lumendeck.pictures")
                time.sleep(1.5)
                second = json.loads(browser.evaluate(CANVAS_PIXELS))
                browser.screenshot(os.path.join(artifacts, "live_view.png"))

                self.assertEqual((second["w"], second["h"]), (640, 360))
                self.assertGreater(browser.evaluate("window.lumendeck.pictures"), count_then + 10,
                                   "pictures stopped arriving")
                self.assertEqual(lh.pattern_mismatches(bytes(second["rgb"]), 640, 360), [])
                self.assertGreater(lh.changed_fraction(bytes(first["rgb"]), bytes(second["rgb"])), 0.002,
                                   "the canvas shows no motion")
                self.assertTrue(host.stream_processes(), "no child stream process serves the page")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
