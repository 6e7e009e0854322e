"""The packager's fragmented MP4 in headless Chromium: a tiny page appends the file box by box
to a Media Source Extensions buffer and plays it; the video reaches its end with every
fragment buffered in one range."""
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import unittest

import media_peers as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "e2e"))
import cdp  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class FragmentedMp4InChromium(unittest.TestCase):
    def test_fragments_play_to_the_end_through_media_source_extensions(self):
        tmp = tempfile.mkdtemp(prefix="mp-mse-")
        server = None
        try:
            clip = mp.make_clip(os.path.join(tmp, "src.h264"), "h264", size="640x360", frames=75, gop=25)
            shutil.copy(os.path.join(HERE, "www", "mse_player.html"), tmp)
            r = mp.run_tool("package", clip, os.path.join(tmp, "clip.mp4"))
            self.assertEqual(r.returncode, 0, r.stderr)
            handler = functools.partial(QuietHandler, directory=tmp)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            url = "http://127.0.0.1:%d/mse_player.html?src=clip.mp4&mime=%s" % (
                server.server_address[1], 'video/mp4;%20codecs="avc1.64001e"')
            with cdp.Browser() as browser:
                browser.open(url)
                result = browser.wait_for("window.result && ['ended', 'failed'].includes(window.result.state) "
                                          "&& window.result", timeout=60)
                if not result:
                    result = browser.evaluate("JSON.stringify(window.result)")
                    browser.screenshot(os.path.join(mp.artifacts_dir(tmp), "mse_failed.png"))
                    self.fail("playback did not end: %s" % result)
            self.assertEqual(result["errors"], [])
            self.assertEqual(result["state"], "ended")
            self.assertEqual(result["boxes"][:3], ["ftyp", "moov", "moof"], "an init segment, then fragments")
            self.assertEqual(result["boxes"].count("moof"), 3, "a fragment at every key frame")
            self.assertEqual(len(result["ranges"]), 1, "no gaps between fragments: %s" % result["ranges"])
            self.assertAlmostEqual(result["ranges"][0][0], 0.0, places=2)
            self.assertAlmostEqual(result["ranges"][0][1], 3.0, places=2)
            self.assertAlmostEqual(result["time"], 3.0, places=1)
            self.assertEqual(result["width"], 640)
        finally:
            if server:
                server.shutdown()
                server.server_close()
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    mp.take_args()
    unittest.main()
