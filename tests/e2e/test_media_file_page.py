"""The demo page in headless Chromium playing a local media file (?file=): record_play with
protocol 1, then its pause, resume and seek controls."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import cdp
import live_harness as lh


class MediaFilePage(unittest.TestCase):
    def test_page_plays_a_media_file_with_its_controls(self):
        tmp = tempfile.mkdtemp(prefix="file-page-")
        artifacts = lh.ARGS["artifacts"] or tmp
        os.makedirs(artifacts, exist_ok=True)
        try:
            clip = os.path.join(tmp, "clip.mp4")
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                            "-i", "testsrc=size=640x360:rate=25", "-t", "30", "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", clip], check=True, timeout=240)
            with lh.BridgeHost() as host, cdp.Browser() as browser:
                browser.open("http://127.0.0.1:%d/?file=%s&width=640&height=360"
                             % (lh.COMMAND_PORT, urllib.parse.quote(clip, safe="")))
                state = browser.wait_for("window.lumendeck && window.lumendeck.mode === 'file' && "
                                         "(window.lumendeck.pictures >= 10 || window.lumendeck.state === 'failed') "
                                         "&& window.lumendeck", timeout=60)
                self.assertTrue(state, "the page neither played nor failed")
                self.assertEqual(state["source"], clip)
                self.assertNotEqual(state["state"], "failed", "the page reports: %s" % state["error"])
                self.assertTrue(browser.wait_for("window.lumendeck.length > 0", timeout=20))
                browser.evaluate("document.getElementById('pause').click()")
                self.assertTrue(browser.wait_for("window.lumendeck.lastControl === 'record_pause'", timeout=10))
                time.sleep(1.0)
                held = browser.evaluate("window.lumendeck.position")
                time.sleep(1.0)
                self.assertEqual(browser.evaluate("window.lumendeck.position"), held, "paused, yet the position moved")
                browser.evaluate("(() => { const s = document.getElementById('seek'); s.value = '20000';"
                                 " s.dispatchEvent(new Event('change')); })()")
                browser.evaluate("document.getElementById('resume').click()")
                self.assertTrue(browser.wait_for("window.lumendeck.position >= 19000", timeout=20),
                                "the seek did not reach the file")
                browser.screenshot(os.path.join(artifacts, "media_file_page.png"))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
