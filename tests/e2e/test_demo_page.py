"""A newcomer's walk through the demo as scripts/run.sh starts it, in headless Chromium: run.sh
starts a copy of the staged tree (--stage, no build) with its RTSP server, recorded-video
service and management server; the page, opened at / with nothing filled in, shows today's
day sheet in its recorded view (the ranges the recorded-video service answers, with gaps), a
click plays pictures whose position moves, pause freezes the picture, resume moves it, a click
into another range seeks there, the snapshot is a JPEG of the clip, a download of the clicked
minute fills its progress bar to 100 and names the file, which ffprobe reads, and "Hold to
talk" talks to the demo's talkback server (on the paced sound device). Ctrl-C (SIGINT to the
script's process group) stops every service it started.

The demo clip is made here, 30 s long, before run.sh starts (run.sh makes its ten-minute clip
only when none is there); the recorded-video service repeats it over each range.
A screenshot of the walk is kept in the artefacts folder."""
import base64
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import cdp
import live_harness as lh
from test_recorded_view_page import RECORDED_COLOUR, TIMELINE_SLOTS, near

sys.path.insert(0, os.path.join(lh.SOURCE_ROOT, "tests", "common"))
import sound_testlib as snd  # noqa: E402

lh.ARGS["alsa-plugin"] = ""
RUN_SH = os.path.join(lh.SOURCE_ROOT, "scripts", "run.sh")
PROTOCOL_ICE_SESSION = 20006

# The page's canvas, every 4th pixel of every 4th row (width, height and RGB of that grid).
CANVAS_GRID = """(() => {
  const c = document.getElementById('picture');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = [];
  for (let y = 0; y < c.height; y += 4)
    for (let x = 0; x < c.width; x += 4) { const i = (y * c.width + x) * 4; rgb.push(d[i], d[i + 1], d[i + 2]); }
  return JSON.stringify({w: Math.ceil(c.width / 4), h: Math.ceil(c.height / 4), rgb: rgb});
})()"""

PRESS = "document.getElementById('talk').dispatchEvent(new PointerEvent('%s', {bubbles: true}))"


def expected_sheet(day, records):
    """The day sheet of `records`, slot by slot, by the C library's local time: slot k is
    recorded when a record's start text is at or before the slot's middle and its end after."""
    midnight = time.mktime(time.strptime(day + " 00:00:00", "%Y-%m-%d %H:%M:%S"))
    sheet = ""
    for k in range(144):
        middle = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(midnight + 600 * k + 300))
        sheet += "1" if any(r.startTime <= middle < r.endTime for r in records) else "0"
    return sheet


def runs_of_ones(sheet):
    """[(first slot, last slot)] of each run of recorded slots."""
    runs, start = [], None
    for k, c in enumerate(sheet + "0"):
        if c == "1" and start is None:
            start = k
        elif c != "1" and start is not None:
            runs.append((start, k - 1))
            start = None
    return runs


def seconds_of(clock):
    h, m, s = (int(v) for v in clock.split(":"))
    return h * 3600 + m * 60 + s


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


class DemoPage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="demo-page-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.artifacts = lh.ARGS["artifacts"] or self.tmp
        os.makedirs(self.artifacts, exist_ok=True)
        self.stage = os.path.join(self.tmp, "stage")
        shutil.copytree(lh.ARGS["stage"], self.stage, symlinks=True)
        self.demo = os.path.join(self.tmp, "demo")
        os.makedirs(self.demo)
        lh.TestClip(self.demo, seconds=30, size="640x360", name="testsrc.h264")
        sound = os.path.join(self.tmp, "sound")
        os.makedirs(sound)
        infile = snd.wav_to_raw(snd.tone_wav(os.path.join(sound, "in.wav"), 30), os.path.join(sound, "in.raw"))
        self.env = dict(os.environ, JACK_NO_START_SERVER="1", ALSA_CONFIG_PATH=snd.paced_alsa_config(
            os.path.join(sound, "asound.conf"), lh.ARGS["alsa-plugin"], infile,
            os.path.join(sound, "played.raw"), os.path.join(sound, "stamps")))

    def start_demo(self):
        # A BridgeHost of an earlier test may still be giving port 3080 back.
        if not wait_until(lambda: lh.lib.port_free(3080), 120):
            self.fail("port 3080 stays taken")
        self.out = open(os.path.join(self.tmp, "run.out"), "w+")
        self.addCleanup(self.out.close)
        self.run_sh = subprocess.Popen(["bash", RUN_SH, "--stage", self.stage], stdout=self.out,
                                       stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        self.addCleanup(self.stop_demo)
        if not wait_until(lambda: "LumenDeck is running" in self.output() or self.run_sh.poll() is not None, 120) \
                or self.run_sh.poll() is not None:
            self.fail("run.sh did not start:\n" + self.output())
        with open(os.path.join(self.stage, lh.HOST_FOLDER, "www", "demo.json")) as f:
            return json.load(f)

    def output(self):
        self.out.seek(0)
        return self.out.read()

    def stop_demo(self):
        """Ctrl-C: SIGINT to the script's process group; True when it ended in time."""
        if self.run_sh.poll() is None:
            os.killpg(self.run_sh.pid, signal.SIGINT)
            try:
                self.run_sh.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.run_sh.pid, signal.SIGKILL)
                self.run_sh.wait()
                return False
        return True

    def peer_lines(self, tag, name="recorded"):
        with open(os.path.join(self.demo, name + ".out")) as f:
            return [json.loads(l[len(tag) + 1:]) for l in f if l.startswith(tag + " ")]

    def recorded_day(self, recorded):
        """The records the recorded-video service answers for the day (asked by our own client)."""
        import ice_common
        import video_client
        ice_common.load_slice(os.path.join(lh.SOURCE_ROOT, "Slice", "prx"))
        day = recorded["day"]
        with ice_common.make_communicator(client=True) as communicator:
            client = video_client.VideoClient(communicator, recorded["ipaddr"], recorded["port"])
            try:
                result, records, _ = client.call(
                    "queryRecord", ice_common.stream_net_info({"channSn": recorded["chann_sn"]}),
                    ice_common.record_condition({"startTime": day + " 00:00:00", "endTime": day + " 23:59:59"}))
            finally:
                client.close()
        self.assertEqual(result, 0)
        return records

    def assert_clock_near(self, clicked):
        """The page's time of day of the picture is at most 30 s past the clicked time."""
        clock = self.browser.evaluate("window.lumendeck.recorded.clock")
        past = seconds_of(clock) - seconds_of(clicked)
        self.assertTrue(0 <= past <= 30, "clicked %s, the page shows %s" % (clicked, clock))

    def pixels(self):
        return json.loads(self.browser.evaluate(CANVAS_GRID))

    def fail_with_page(self, what):
        self.browser.screenshot(os.path.join(self.artifacts, "demo_page_failed.png"))
        log = os.path.join(self.stage, lh.HOST_FOLDER, "log", "LumenDeck.log")
        with open(log, errors="replace") as f:
            tail = f.read()[-4000:]
        self.fail("%s: %s\n%s" % (what, self.browser.evaluate("JSON.stringify(window.lumendeck || null)"), tail))

    def click_slot(self, slot):
        """A click on the timeline in the middle of ten-minute slot `slot`; the clicked time of day."""
        self.browser.click_element("timeline", (slot + 0.5) / 144.0, 0.5)
        return self.browser.evaluate("window.lumendeck.recorded.start")

    def wait_pictures(self, more, what, timeout=30):
        count = self.browser.evaluate("window.lumendeck.recorded.pictures")
        if not self.browser.wait_for("window.lumendeck.recorded.pictures >= %d" % (count + more), timeout=timeout):
            self.fail_with_page(what)

    def test_a_newcomer_walks_the_recorded_view_and_talks(self):
        conf = self.start_demo()
        recorded = conf["recorded"]
        self.assertEqual(recorded["day"], datetime.date.today().isoformat())
        ports = [recorded["port"], int(conf["talkback"]["cms_url"].rsplit(":", 1)[1]),
                 int(conf["source"].split(":")[2].split("/")[0]), 3080]
        sheet = expected_sheet(recorded["day"], self.recorded_day(recorded))
        runs = runs_of_ones(sheet)
        self.assertGreaterEqual(len(runs), 2, "the demo's day has no gaps: %s" % sheet)

        self.browser = b = cdp.Browser()
        self.addCleanup(b.close)
        b.open("http://127.0.0.1:%d/" % lh.COMMAND_PORT)
        if not b.wait_for("window.lumendeck && window.lumendeck.pictures >= 1", timeout=30):
            self.fail_with_page("the live view shows nothing")
        b.click_element("show-recorded")
        if not b.wait_for("window.lumendeck.recorded.state === 'queried'", timeout=30):
            self.fail_with_page("no day sheet")
        self.assertEqual(b.evaluate("window.lumendeck.recorded.sheet"), sheet)
        bar = json.loads(b.evaluate(TIMELINE_SLOTS))
        self.assertEqual([k for k, rgb in enumerate(bar) if near(rgb, RECORDED_COLOUR)],
                         [k for k, c in enumerate(sheet) if c == "1"])

        # Into the first recording: pictures of the clip whose position moves.
        clicked = self.click_slot(runs[0][0])
        self.wait_pictures(10, "no recorded pictures")
        first = self.pixels()
        position = b.evaluate("window.lumendeck.recorded.position")
        if not b.wait_for("window.lumendeck.recorded.position >= %d" % (position + 1000), timeout=20):
            self.fail_with_page("the position does not move")
        moving = self.pixels()
        self.assertEqual(lh.pattern_mismatches(bytes(moving["rgb"]), moving["w"], moving["h"]), [])
        self.assertGreater(lh.changed_fraction(bytes(first["rgb"]), bytes(moving["rgb"])), 0.002, "no motion")
        self.assert_clock_near(clicked)

        # Pause: the picture stays (repeated while paused) until resume moves it again.
        b.click_element("rec-pause")
        if not b.wait_for("window.lumendeck.recorded.state === 'paused'", timeout=10):
            self.fail_with_page("no pause")
        self.wait_pictures(5, "no pictures while paused")  # what was on its way has come
        frozen = self.pixels()
        self.wait_pictures(5, "no pictures while paused")
        self.assertEqual(self.pixels()["rgb"], frozen["rgb"], "the paused picture moved")
        b.click_element("rec-resume")
        if not wait_until(lambda: lh.changed_fraction(bytes(frozen["rgb"]), bytes(self.pixels()["rgb"])) > 0.002, 20):
            self.fail_with_page("resume did not move the picture")

        # A click into another recording plays from there.
        clicked = self.click_slot(runs[1][0])
        if not b.wait_for("window.lumendeck.recorded.state === 'playing' && window.lumendeck.recorded.pictures >= 10",
                          timeout=30):
            self.fail_with_page("no pictures after the seek")
        self.assert_clock_near(clicked)

        b.click_element("rec-snap")
        src = b.wait_for("(() => { const s = document.getElementById('snapshot').src;"
                         " return s.startsWith('data:image/jpg;base64,') && s.length > 1000 ? s : ''; })()", timeout=10)
        self.assertTrue(src, "no snapshot")
        self.assertEqual(lh.image_size(base64.b64decode(src.split(",", 1)[1])), (640, 360, "mjpeg"))

        # The minute from the clicked time, into the file the page names.
        b.evaluate("document.getElementById('dl-file').value = 'demo_walk.mp4'")
        b.click_element("dl-start")
        if not b.wait_for("['done', 'failed'].includes(window.lumendeck.download.state)", timeout=90):
            self.fail_with_page("the download did not finish")
        self.assertEqual(b.evaluate("window.lumendeck.download.state"), "done")
        self.assertEqual(b.evaluate("document.getElementById('dl-progress').value"), 100)
        target = os.path.join(self.stage, "downloads", "demo_walk.mp4")
        self.assertIn(target, b.evaluate("document.getElementById('dl-state').textContent"))
        b.screenshot(os.path.join(self.artifacts, "demo_page.png"))
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "json", target],
                               capture_output=True, text=True, timeout=60)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("h264", 640, 360))
        self.assertTrue(1400 <= int(stream["nb_read_frames"]) <= 1530, stream)

        # Hold to talk: the demo's talkback server hears the microphone and answers.
        b.evaluate(PRESS % "pointerdown")
        if not b.wait_for("window.lumendeck.talkback.state === 'talking'", timeout=20):
            self.fail_with_page("no talkback")
        self.assertTrue(wait_until(lambda: self.peer_lines("EVENT") and
                                   {"talk_in", "talk_out"} <= {e["event"] for e in self.peer_lines("EVENT")}, 20),
                        "the talkback server heard nothing or answered nothing")
        b.evaluate(PRESS % "pointerup")
        self.assertTrue(b.wait_for("window.lumendeck.talkback.state === 'idle'", timeout=20))

        # Ctrl-C stops every service the script started.
        b.close()
        self.assertTrue(self.stop_demo(), "run.sh did not end on Ctrl-C")
        self.assertEqual([p for p in ports if not lh.lib.port_free(p)], [])


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
