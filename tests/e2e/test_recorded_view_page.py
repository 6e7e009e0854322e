"""The demo page's recorded-video view in headless Chromium, against the Python SessionVideoV2
server serving a recorded range made with ffmpeg: the day's timeline shows the recorded slots
(pixels of the bar), a click on the bar starts playback from that time (the canvas changes,
the position readout moves), pause freezes the canvas and resume moves it again, and the
snapshot button shows a JPEG; the download button writes the minute from the clicked time to
a file while the progress bar fills to 100. Screenshots are kept as CI artefacts."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import cdp
import live_harness as lh

DAY = "2024-05-01"
W, H = 320, 240

CANVAS_PIXELS = """(() => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = [];
  for (let i = 0; i < d.length; i += 4) rgb.push(d[i], d[i + 1], d[i + 2]);
  return JSON.stringify({w: c.width, h: c.height, rgb: rgb});
})()"""

# The colour of the timeline bar in the middle of each ten-minute slot.
TIMELINE_SLOTS = """(() => {
  const t = document.getElementById('timeline'), g = t.getContext('2d'), out = [];
  for (let k = 0; k < 144; k++) {
    const d = g.getImageData(Math.floor((k + 0.5) * t.width / 144), 4, 1, 1).data;
    out.push([d[0], d[1], d[2]]);
  }
  return JSON.stringify(out);
})()"""

RECORDED_COLOUR = (0x2e, 0x8b, 0x57)


def near(rgb, want, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class RecordedViewPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="recorded-page-")
        cls.artifacts = lh.ARGS["artifacts"] or cls.tmp
        os.makedirs(cls.artifacts, exist_ok=True)
        cls.clip = lh.TestClip(cls.tmp, seconds=120, size="%dx%d" % (W, H))
        records = os.path.join(cls.tmp, "records.json")
        with open(records, "w") as f:
            json.dump([{"startTime": DAY + " 10:00:00", "endTime": DAY + " 10:30:00"},
                       {"startTime": DAY + " 18:00:00", "endTime": DAY + " 18:10:00"}], f)
        cls.server = lh.VideoServer("--packets", cls.clip.path, "--interval-ms", "0", "--record-start",
                                    DAY + " 10:00:00", "--keepalive-ms", "100", "--records", records)
        cls.downloads = os.path.join(cls.tmp, "downloads")
        cls.host = lh.BridgeHost(extra_ini={"FILES": {"download_root": cls.downloads}})
        try:
            cls.host.start()
            cls.browser = cdp.Browser()
        except Exception:
            cls.host.stop()
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.host.stop()
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def pixels(self):
        return json.loads(self.browser.evaluate(CANVAS_PIXELS))

    def fail_with_page(self, what):
        self.browser.screenshot(os.path.join(self.artifacts, "recorded_view_failed.png"))
        self.fail("%s: %s\n%s" % (what, self.browser.evaluate("JSON.stringify(window.lumendeck || null)"),
                                  self.host.log_text()[-4000:]))

    def test_timeline_click_plays_pause_freezes_resume_moves_snapshot_shows(self):
        b = self.browser
        b.open("http://127.0.0.1:%d/?view=recorded&rec_ipaddr=127.0.0.1&rec_port=%d&rec_sn=cam-1&rec_day=%s"
               "&width=%d&height=%d" % (lh.COMMAND_PORT, self.server.port, DAY, W, H))
        if not b.wait_for("window.lumendeck && window.lumendeck.recorded.state === 'queried'", timeout=30):
            self.fail_with_page("no day sheet")
        self.assertEqual(b.evaluate("window.lumendeck.view"), "recorded")
        self.assertEqual(b.evaluate("window.lumendeck.state"), "idle", "the live view did not play")

        slots = json.loads(b.evaluate(TIMELINE_SLOTS))
        recorded = [k for k, rgb in enumerate(slots) if near(rgb, RECORDED_COLOUR)]
        self.assertEqual(recorded, [60, 61, 62, 108])

        # A click on 10:00:30 (a little into slot 60) plays from there.
        b.click_element("timeline", (10 * 3600 + 30) / 86400.0, 0.5)
        if not b.wait_for("window.lumendeck.recorded.pictures >= 10", timeout=30):
            self.fail_with_page("no recorded pictures")
        start = b.evaluate("window.lumendeck.recorded.start")
        self.assertTrue(start.startswith("10:00:"), start)
        first = self.pixels()
        pos_then = b.evaluate("window.lumendeck.recorded.position")
        readout_then = b.evaluate("document.getElementById('rec-position').textContent")
        time.sleep(1.5)
        second = self.pixels()
        self.assertEqual((second["w"], second["h"]), (W, H))
        self.assertGreater(lh.changed_fraction(bytes(first["rgb"]), bytes(second["rgb"])), 0.002, "no motion")
        self.assertEqual(lh.pattern_mismatches(bytes(second["rgb"]), W, H), [])
        self.assertGreater(b.evaluate("window.lumendeck.recorded.position"), pos_then + 800)
        self.assertNotEqual(b.evaluate("document.getElementById('rec-position').textContent"), readout_then)
        b.screenshot(os.path.join(self.artifacts, "recorded_view.png"))

        b.click_element("rec-pause")
        if not b.wait_for("window.lumendeck.recorded.state === 'paused'", timeout=10):
            self.fail_with_page("no pause")
        time.sleep(1.0)  # what was on its way
        frozen = self.pixels()
        pictures = b.evaluate("window.lumendeck.recorded.pictures")
        time.sleep(1.5)
        self.assertEqual(self.pixels()["rgb"], frozen["rgb"], "the paused picture moved")
        self.assertGreater(b.evaluate("window.lumendeck.recorded.pictures"), pictures + 5,
                           "pictures keep coming while paused")

        b.click_element("rec-resume")
        time.sleep(1.5)
        self.assertGreater(lh.changed_fraction(bytes(frozen["rgb"]), bytes(self.pixels()["rgb"])), 0.002,
                           "resume did not move the picture")

        b.click_element("rec-snap")
        src = b.wait_for("(() => { const s = document.getElementById('snapshot').src;"
                         " return s.length > 1000 ? s : ''; })()", timeout=10)
        self.assertTrue(src and src.startswith("data:image/jpg;base64,"))
        b.click_element("rec-stop")
        self.assertTrue(b.wait_for("window.lumendeck.recorded.state === 'stopped'", timeout=10))

        # The minute from the clicked time, into a file named on the page: a plain name lands
        # in the download root (created on first use).
        target = os.path.join(self.downloads, "page_download.mp4")
        self.assertEqual(b.evaluate("document.getElementById('dl-to').value"), "10:01:00")
        b.evaluate("document.getElementById('dl-file').value = 'page_download.mp4'")
        b.click_element("dl-start")
        if not b.wait_for("window.lumendeck.download.state === 'done'", timeout=90):
            self.fail_with_page("the download did not finish")
        self.assertEqual(b.evaluate("document.getElementById('dl-progress').value"), 100)
        self.assertEqual(b.evaluate("window.lumendeck.download.status"), 0)
        b.screenshot(os.path.join(self.artifacts, "recorded_view_download.png"))
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,nb_read_frames", "-of", "json", target],
                               capture_output=True, text=True, timeout=60)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual(stream["codec_name"], "h264")
        self.assertTrue(1400 <= int(stream["nb_read_frames"]) <= 1530, stream)


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
