"""Downloads through the staged BridgeHost: a recorded range served by the Python SessionVideoV2
server is written to .mp4, .flv, .mpeg and .h264 files by the download player and MediaPipeline's
packager. Each file is checked with ffprobe (frame count, duration) and decoded by ffmpeg
without an error; the status reaches 100. A download stopped mid-range leaves a file ffprobe
reads; files go below the download root only, and refused paths answer an error and create
nothing; a file-size limit (as a full disk) ends the download with an error status instead of
100."""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import live_harness as lh

W, H = 320, 240
DAY = "2024-05-01"
RANGE_START = DAY + " 10:00:00"


def probe(path):
    """(frames, duration in s or None, codec) of the file's video stream, as ffprobe reads them."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,nb_read_frames,duration:format=duration", "-of", "json", path],
                         capture_output=True, text=True, timeout=120)
    info = json.loads(out.stdout or "{}")
    stream = (info.get("streams") or [{}])[0]
    duration = stream.get("duration") or info.get("format", {}).get("duration")
    frames = stream.get("nb_read_frames")
    return (int(frames) if frames not in (None, "N/A") else 0,
            float(duration) if duration not in (None, "N/A") else None, stream.get("codec_name"))


def decode_errors(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                         capture_output=True, text=True, timeout=120)
    return out.stderr.strip() if out.returncode == 0 else "exit %d: %s" % (out.returncode, out.stderr)


class DownloadCase(unittest.TestCase):
    """A BridgeHost and a recorded-range server; subclasses choose how BridgeHost runs."""
    wrapper = None
    interval_ms = "0"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="download-http-")
        # The download root ([FILES] download_root); absolute paths below it are allowed.
        cls.out = os.path.join(cls.tmp, "out")
        os.makedirs(cls.out)
        cls.clip = lh.TestClip(cls.tmp, seconds=120, size="%dx%d" % (W, H), cbr_kbps=1000)
        cls.server = lh.VideoServer("--packets", cls.clip.path, "--interval-ms", cls.interval_ms,
                                    "--record-start", RANGE_START)
        cls.host = lh.BridgeHost(extra_ini={"FILES": {"download_root": cls.out}}, wrapper=cls.wrapper)
        try:
            cls.host.start()
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())

    def start(self, path, start=RANGE_START, end=DAY + " 10:00:20", **extra):
        body = {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1", "port": self.server.port,
                "chann_sn": "cam-1", "seq": 9, "start_time": start, "end_time": end, "file_path": path}
        body.update(extra)
        return self.host.post("download_start", body)

    def wait_done(self, sessid, timeout=60):
        """The last download_status data once progress is 100 or the status an error."""
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            reply = self.host.post("download_status", {"sessid": sessid})
            self.assertEqual(reply["error"], 0, reply)
            data = reply["data"]
            seen.append(data["progress"])
            if data["progress"] >= 100 or data["status"] < 0:
                return data, seen
            time.sleep(0.1)
        self.fail("the download did not end: %s\n%s" % (seen[-5:], self.host.log_text()[-3000:]))


class DownloadsOverHttp(DownloadCase):
    def test_ranges_download_to_every_container_and_play_cleanly(self):
        for ext, codec in ((".mp4", "h264"), (".flv", "h264"), (".mpeg", "h264"), (".h264", "h264")):
            with self.subTest(ext=ext):
                path = os.path.join(self.out, "range" + ext)
                reply = self.start(path)
                self.assertEqual(reply["error"], 0, reply)
                self.assertEqual(sorted(reply["data"]), ["seq", "sessid"])
                self.assertEqual(reply["data"]["seq"], 9)
                data, seen = self.wait_done(reply["data"]["sessid"])
                self.assertEqual(data, {"progress": 100, "status": 0})
                self.assertEqual(seen, sorted(seen), "progress only grows")
                # Asked once more, a finished download is gone.
                again = self.host.post("download_status", {"sessid": reply["data"]["sessid"]})
                self.assertEqual(again["data"], {"progress": 0, "status": 0})
                frames, duration, name = probe(path)
                self.assertEqual(name, codec)
                # 20 s of 25 pictures a second, and the picture that reached the end.
                self.assertTrue(495 <= frames <= 505, frames)
                if ext != ".h264":
                    self.assertIsNotNone(duration, ext)
                    self.assertLess(abs(duration - 20.0), 0.6, duration)
                self.assertEqual(decode_errors(path), "")

    def test_a_media_file_downloads_through_the_child_stream_process(self):
        # Protocol 1: FileSource in the child stream process plays the file as a recorded range
        # (its stamps count from 0, so the range's length ends the download).
        mp4 = os.path.join(self.tmp, "file.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-r", "25", "-i", self.clip.path, "-t", "30",
                        "-c", "copy", mp4], check=True, timeout=120)
        path = os.path.join(self.out, "from_file.flv")
        reply = self.start(path, protocol=1, url=mp4, ipaddr="", port=0, end=DAY + " 10:00:10")
        self.assertEqual(reply["error"], 0, reply)
        children = []
        deadline = time.monotonic() + 10
        while not children and time.monotonic() < deadline:
            children = self.host.stream_processes()
            time.sleep(0.05)
        self.assertTrue(children, "no child stream process served the download")
        data, _ = self.wait_done(reply["data"]["sessid"])
        self.assertEqual(data, {"progress": 100, "status": 0})
        frames, duration, name = probe(path)
        self.assertEqual(name, "h264")
        self.assertTrue(245 <= frames <= 255, frames)
        self.assertEqual(decode_errors(path), "")

    def test_refused_paths_answer_an_error_and_create_nothing(self):
        target = os.path.join(self.out, "target.mp4")
        with open(target, "wb") as f:
            f.write(b"keep")
        os.symlink(target, os.path.join(self.out, "link.mp4"))
        # A hard link planted in the root: a file of the same name outside it must stay whole.
        elsewhere = os.path.join(self.tmp, "elsewhere.mp4")
        with open(elsewhere, "wb") as f:
            f.write(b"keep elsewhere")
        os.link(elsewhere, os.path.join(self.out, "hard.mp4"))
        os.mkfifo(os.path.join(self.out, "pipe.mp4"))
        os.makedirs(os.path.join(self.out, "folder.mp4"))
        # A folder outside the root, reached through a link inside it.
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(self.out, "elsewhere"))
        before = sorted(os.listdir(self.out))
        cases = (os.path.join(self.out, "x.avi"), os.path.join(self.out, "x.m3u8"), os.path.join(self.out, "noext"),
                 os.path.join(self.out, "sub", "..", "y.mp4"), "../y.mp4", os.path.join(self.out, "link.mp4"),
                 os.path.join(self.out, "pipe.mp4"), os.path.join(self.out, "folder.mp4"),
                 os.path.join(outside, "o.mp4"), os.path.join(self.out, "elsewhere", "o.mp4"), "elsewhere/o.mp4",
                 "missing/m.mp4", os.path.join(self.tmp, "beside.mp4"), self.out + "-twin/t.mp4", "",
                 "hard.mp4", os.path.join(self.out, "hard.mp4"))
        for path in cases:
            reply = self.start(path)
            self.assertEqual(reply["error"], -16, (path, reply))
            self.assertEqual(reply["data"], {"sessid": ""})
        self.assertEqual(sorted(os.listdir(self.out)), before)
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "beside.mp4")))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"keep elsewhere", "emptied through a hard link")
        reasons = ("outside the root folder", "\"..\" in path", "is a symbolic link",
                   "not a .mp4, .flv, .mpeg or .h264 name", "has other hard links")
        # The log reaches its file within a second or so of the last refusal.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not all(r in self.host.log_text() for r in reasons):
            time.sleep(0.1)
        log = self.host.log_text()
        for reason in reasons:
            self.assertIn(reason, log)

    def test_a_relative_path_lands_below_the_download_root(self):
        os.makedirs(os.path.join(self.out, "cam"), exist_ok=True)
        for path in ("cam/relative.flv", "./cam\\backslash.h264"):
            with self.subTest(path=path):
                reply = self.start(path, end=DAY + " 10:00:04")
                self.assertEqual(reply["error"], 0, reply)
                data, _ = self.wait_done(reply["data"]["sessid"])
                self.assertEqual(data, {"progress": 100, "status": 0})
        for name in ("relative.flv", "backslash.h264"):
            frames, _, codec = probe(os.path.join(self.out, "cam", name))
            self.assertEqual(codec, "h264")
            self.assertGreater(frames, 50)

    def test_a_download_needs_a_range_it_can_play_whatever_the_protocol(self):
        # Too short, the end before the start, an end that cannot be read.
        for extra in ({"end_time": ""}, {"start_time": DAY[:9]}, {"protocol": 1, "start_time": ""},
                      {"end_time": DAY + " 09:00:00"}, {"end_time": DAY + " 10:xx:00"}):
            reply = self.start(os.path.join(self.out, "p.mp4"), **extra)
            self.assertEqual(reply["error"], -11, extra)
            self.assertEqual(reply["data"], {"sessid": ""})
        self.assertFalse(os.path.exists(os.path.join(self.out, "p.mp4")))


class StoppedDownload(DownloadCase):
    interval_ms = "40"  # a server that sends at the recording's speed

    def test_a_download_stopped_mid_range_leaves_a_file_ffprobe_reads(self):
        path = os.path.join(self.out, "stopped.mp4")
        reply = self.start(path, end=DAY + " 10:01:30")
        sessid = reply["data"]["sessid"]
        deadline = time.monotonic() + 30
        while self.host.post("download_status", {"sessid": sessid})["data"]["progress"] < 5 or \
                os.path.getsize(path) < 50000:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.2)
        self.assertEqual(self.host.post("download_stop", {"sessid": sessid})["error"], 0)
        self.assertEqual(self.host.post("download_status", {"sessid": sessid})["data"], {"progress": 0, "status": 0})
        finished = "AVPlayerDownload(%s) finished" % sessid
        deadline = time.monotonic() + 20
        while finished not in self.host.log_text():
            self.assertLess(time.monotonic(), deadline, self.host.log_text()[-2000:])
            time.sleep(0.2)
        frames, duration, name = probe(path)
        self.assertEqual(name, "h264")
        self.assertGreater(frames, 10)
        self.assertLess(frames, 90 * 25)
        self.assertEqual(decode_errors(path), "")


    def test_one_file_takes_one_download_at_a_time(self):
        # Two downloads into one new name at once: one writes it, the other is refused.
        os.makedirs(os.path.join(self.out, "cam"), exist_ok=True)
        path = os.path.join(self.out, "cam", "once.mp4")
        replies = [None, None]

        def start(i):
            replies[i] = self.start(path if i == 0 else "cam/once.mp4", end=DAY + " 10:01:30")

        threads = [threading.Thread(target=start, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(r["error"] for r in replies), [-16, 0], replies)
        sessid = next(r for r in replies if r["error"] == 0)["data"]["sessid"]
        self.assertEqual(next(r for r in replies if r["error"] != 0)["data"], {"sessid": ""})
        deadline = time.monotonic() + 30
        while os.path.getsize(path) < 20000:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        # While it writes, every other name of the file is refused and leaves it alone.
        for other in (path, "cam/once.mp4", "./cam//once.mp4", "cam\\once.mp4", self.out + "/cam/./once.mp4"):
            size = os.path.getsize(path)
            reply = self.start(other)
            self.assertEqual((reply["error"], reply["data"]), (-16, {"sessid": ""}), other)
            self.assertGreaterEqual(os.path.getsize(path), size, "the refused start did not empty the file")
        self.assertIn("another download is writing this file", self.host.log_text())
        self.host.post("download_stop", {"sessid": sessid})
        finished = "AVPlayerDownload(%s) finished" % sessid
        while finished not in self.host.log_text():
            self.assertLess(time.monotonic(), deadline + 20)
            time.sleep(0.2)
        frames, _, name = probe(path)
        self.assertEqual(name, "h264")
        self.assertGreater(frames, 10)
        self.assertEqual(decode_errors(path), "")
        # Once finished, the file takes the next download.
        reply = self.start(path, end=DAY + " 10:00:01")
        self.assertEqual(reply["error"], 0, reply)
        self.host.post("download_stop", {"sessid": reply["data"]["sessid"]})


class DownloadOnAFullDisk(DownloadCase):
    # A file-size limit of 2 MiB for BridgeHost, with SIGXFSZ ignored: a write beyond it fails
    # with EFBIG, as on a full disk.
    wrapper = ["bash", "-c", "trap '' XFSZ; ulimit -f 2048; exec \"$0\""]

    def test_a_write_error_ends_the_download_with_an_error_status(self):
        path = os.path.join(self.out, "full.mp4")
        reply = self.start(path, end=DAY + " 10:01:59")
        self.assertEqual(reply["error"], 0, reply)
        data, _ = self.wait_done(reply["data"]["sessid"])
        self.assertEqual(data["status"], -1, data)
        self.assertLess(data["progress"], 100)
        self.assertLessEqual(os.path.getsize(path), 2048 * 1024)
        self.assertTrue(self.host.alive())


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
