"""Recorded video in a time zone with daylight saving: the staged BridgeHost and the Python
SessionVideoV2 server both run with TZ=Europe/Berlin, on a summer day and on the day the clock
jumps from 02:00 to 03:00. The day sheet marks the clock's slots, playback positions and the
absolute time follow the server's wall-clock stamps, and a download holds the length of its
range. Expected instants come from Python's zoneinfo (tzdata), not from the code under test."""
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zoneinfo

ZONE = "Europe/Berlin"
os.environ["TZ"] = ZONE  # for the peers and BridgeHost this test starts

import live_harness as lh  # noqa: E402

W, H = 160, 120
SUMMER = "2026-07-01"
JUMP = "2026-03-29"  # 02:00 CET -> 03:00 CEST


def instant(text):
    """Seconds since 1970 of a local time text in ZONE (first pass, offset before a jump)."""
    t = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=zoneinfo.ZoneInfo(ZONE))
    return t.timestamp()


def local_text(seconds):
    return datetime.datetime.fromtimestamp(seconds, zoneinfo.ZoneInfo(ZONE)).strftime("%Y-%m-%d %H:%M:%S")


def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "json", path], capture_output=True, text=True, timeout=60)
    return int(json.loads(out.stdout)["streams"][0]["nb_read_frames"])


class RecordedTimesWithDaylightSaving(unittest.TestCase):
    # (day, the server's recording start, a range start) for each server.
    DAYS = {SUMMER: (SUMMER + " 09:59:50", SUMMER + " 10:00:00"),
            JUMP: (JUMP + " 01:59:50", JUMP + " 01:59:58")}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="recorded-times-")
        cls.out = os.path.join(cls.tmp, "out")
        os.makedirs(cls.out)
        cls.clip = lh.TestClip(cls.tmp, seconds=30, size="%dx%d" % (W, H))
        records = [{"startTime": day + " 10:00:00", "endTime": day + " 10:30:00", "fileName": day}
                   for day in cls.DAYS]
        cls.records = os.path.join(cls.tmp, "records.json")
        with open(cls.records, "w") as f:
            json.dump(records, f)
        cls.servers = {}
        try:
            for day, (recording, _) in cls.DAYS.items():
                cls.servers[day] = lh.VideoServer("--packets", cls.clip.path, "--interval-ms", "0",
                                                  "--record-start", recording, "--records", cls.records)
            cls.host = lh.BridgeHost(extra_ini={"FILES": {"download_root": cls.out}})
            cls.host.start()
        except Exception:
            for server in cls.servers.values():
                server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def stream(self, day, **extra):
        body = {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1", "port": self.servers[day].port,
                "chann_sn": "cam-1"}
        body.update(extra)
        return body

    def test_the_day_sheet_marks_the_slots_of_the_clock(self):
        for day in self.DAYS:
            with self.subTest(day=day):
                reply = self.host.post("record_query", self.stream(day, date=day))
                self.assertEqual(reply["error"], 0, reply)
                sheet = reply["data"]["sheet"]
                self.assertEqual([k for k, c in enumerate(sheet) if c == "1"], [60, 61, 62], sheet)

    def test_positions_and_the_absolute_time_follow_the_stamps(self):
        for day, (_, start) in self.DAYS.items():
            with self.subTest(day=day):
                reply = self.host.post("record_play", self.stream(day, start_time=start, end_time=day + " 12:00:00"))
                self.assertEqual(reply["error"], 0, reply)
                sessid = reply["data"]["sessid"]
                frames = self.host.frames(reply["data"]["url"] + "&width=%d&height=%d" % (W, H))
                try:
                    first = frames.next()
                    self.assertIsNotNone(first)
                    self.assertLess(first.record_pos, 1000, "the range starts at its key frame")
                    deadline = time.monotonic() + 10
                    c = first
                    while c.record_pos < 3000:
                        self.assertLess(time.monotonic(), deadline, "the position stays at %d" % c.record_pos)
                        c = frames.next()
                        self.assertIsNotNone(c)
                    abstime = self.host.post("record_get_abstime", {"sessid": sessid})["data"]["abstime"]
                    shown = instant(abstime)
                    self.assertLessEqual(abs(shown - (instant(start) + c.record_pos / 1000.0)), 2,
                                         (abstime, c.record_pos))
                    if day == JUMP:
                        # Three seconds past 01:59:58 the clock shows 03:00, not 02:00.
                        self.assertTrue(abstime.startswith(JUMP + " 03:00:0"), abstime)
                finally:
                    frames.close()
                    self.host.post("record_stop", {"sessid": sessid})

    def test_a_download_holds_the_length_of_its_range(self):
        for day, (_, start) in self.DAYS.items():
            with self.subTest(day=day):
                end = local_text(instant(start) + 5)  # on the jump day: 03:00:03
                path = os.path.join(self.out, day + ".mp4")
                reply = self.host.post("download_start", self.stream(day, start_time=start, end_time=end,
                                                                      file_path=path))
                self.assertEqual(reply["error"], 0, reply)
                deadline = time.monotonic() + 30
                while True:
                    data = self.host.post("download_status", {"sessid": reply["data"]["sessid"]})["data"]
                    if data["progress"] >= 100 or data["status"] < 0:
                        break
                    self.assertLess(time.monotonic(), deadline, data)
                    time.sleep(0.1)
                self.assertEqual(data, {"progress": 100, "status": 0})
                seconds = instant(end) - instant(start)
                self.assertEqual(seconds, 5)
                # 25 pictures a second, and the picture that reached the end.
                self.assertEqual(frames_of(path), seconds * 25 + 1, (start, end))


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
