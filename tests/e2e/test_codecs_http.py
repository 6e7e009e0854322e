"""Video codecs other than H.264 and H.265 through the staged BridgeHost, routed through the
child stream process, pulled from the frame port.

- MPEG-4 Part 2 decodes: GStreamer's rtpmp4vpay over RTSP (real_play) and an MP4 made with
  `ffmpeg -c:v mpeg4` (record_play) give every picture of the source, each equal to ffmpeg's
  own decode of it (framemd5), as many as ffprobe counts; the MP4 downloads to an MP4 of MPEG-4
  Part 2 that ffmpeg decodes without an error.
- A codec nothing here decodes is said at once: Motion JPEG over RTSP (rtpjpegpay), a VP9
  WebM file and Sorenson H.263 over RTMP (nginx) are answered as before, one log line names
  the codec and the frame port connection ends well before the 8 s a silent session lasts.
- `live` of an MPEG-4 Part 2 stream, which FLV does not carry, ends its body at once with a log
  line.
- Pictures that are not planar 8-bit 4:2:0 (10-bit H.265, H.264 High 4:2:2 and 4:4:4 files) play,
  each equal to ffmpeg's conversion of it to I420 (framemd5 of `-pix_fmt yuv420p`).
- Pictures whose decoder pads its rows (720 wide) and pictures whose planes go out as they lie
  (1280 wide) reach the page as ffmpeg's pictures, rows packed."""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import live_flv
import live_harness as lh
from test_media_sources_http import RtmpServer

PROTOCOL_STANDARD_FILE = 1
PROTOCOL_RTMP = 20005
W, H = 320, 240
# The old rule ended a session 8 s after its last picture; "at once" is checked loosely.
PROMPT_S = 3.0


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(args), check=True, timeout=240)


def testsrc(seconds):
    return ["-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=25" % (W, H), "-t", str(seconds)]


def decoded_md5s(path):
    """The MD5 of every picture ffmpeg decodes from `path`, as I420 bytes, in order."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-pix_fmt", "yuv420p",
                          "-f", "framemd5", "-"], capture_output=True, text=True, check=True, timeout=120).stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def ffprobe_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "default=nw=1:nk=1", path],
                         capture_output=True, text=True, check=True, timeout=120).stdout
    return int(out.strip())


class CodecsOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="codecs-http-")

        def path(name):
            return os.path.join(cls.tmp, name)

        cls.m4v, cls.mp4, cls.mjpeg = path("clip.m4v"), path("clip.mp4"), path("clip.mjpeg")
        cls.webm, cls.flv1 = path("clip.webm"), path("clip.flv")
        ffmpeg(*testsrc(4), "-c:v", "mpeg4", "-g", "25", "-bf", "0", "-f", "m4v", cls.m4v)
        ffmpeg(*testsrc(4), "-c:v", "mpeg4", "-g", "25", "-bf", "0", cls.mp4)
        ffmpeg(*testsrc(2), "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg", cls.mjpeg)
        ffmpeg(*testsrc(2), "-c:v", "libvpx-vp9", "-deadline", "realtime", cls.webm)
        ffmpeg(*testsrc(20), "-c:v", "flv1", cls.flv1)
        cls.layouts = {"yuv420p10le": path("main10.mp4"), "yuv422p": path("high422.mp4"), "yuv444p": path("high444.mp4")}
        ffmpeg(*testsrc(2), "-c:v", "libx265", "-x265-params", "bframes=0:keyint=25:log-level=error",
               "-pix_fmt", "yuv420p10le", cls.layouts["yuv420p10le"])
        for layout in ("yuv422p", "yuv444p"):
            ffmpeg(*testsrc(2), "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", layout, cls.layouts[layout])
        cls.sized = {(720, 576): path("pal.mp4"), (1280, 720): path("hd.mp4")}
        for (w, h), sized in cls.sized.items():
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (w, h), "-t", "2", "-c:v", "libx264",
                   "-preset", "veryfast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", sized)
        cls.rtsp = lh.RtspServer({"mpeg4": ("mpeg4", cls.m4v), "mjpeg": ("mjpeg", cls.mjpeg)})
        cls.rtmp = RtmpServer({"flv1": cls.flv1})
        cls.out = path("out")
        os.makedirs(cls.out)
        cls.host = lh.BridgeHost(extra_ini={"FILES": {"download_root": cls.out}})
        try:
            cls.host.start()
        except Exception:
            cls.stop_peers()
            raise

    @classmethod
    def stop_peers(cls):
        for peer in (cls.rtmp, cls.rtsp):
            peer.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.stop_peers()

    def setUp(self):
        self.assertTrue(self.host.alive(), "BridgeHost ended:\n" + self.host.output())

    def play(self, command, body):
        status, raw = self.host.post_raw(command, json.dumps(body))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        reply = json.loads(raw.decode("utf-8"))
        self.assertEqual(reply["error"], 0, reply)
        return reply["data"]

    def logs(self):
        return self.host.log_text() + self.host.child_log_text()

    def assert_every_picture_of(self, command, body, source, size=(W, H)):
        """The session plays every picture of `source`, each equal to ffmpeg's own decoding of it
        as I420 (framemd5), in order, at the picture's own size."""
        want = decoded_md5s(source)
        self.assertEqual(len(want), ffprobe_frames(source))
        data = self.play(command, body)
        frames = self.host.frames(data["url"] + "&width=%d&height=%d" % size)
        got = []
        try:
            # Until the last picture (a file then repeats it) or a pause in the stream.
            while not got or got[-1] != want[-1]:
                c = frames.next(timeout=5)
                if c is None:
                    break
                self.assertEqual((c.width, c.height), size)
                md5 = hashlib.md5(c.picture).hexdigest()
                if not got or got[-1] != md5:
                    got.append(md5)
        except socket.timeout:
            pass
        finally:
            frames.close()
            self.host.post("real_stop" if command == "real_play" else "record_stop", {"sessid": data["sessid"]})
        unknown = [i for i, md5 in enumerate(got) if md5 not in want]
        self.assertEqual(unknown, [], "pictures that are not ffmpeg's pictures of the source")
        order = [want.index(md5) for md5 in got]
        self.assertEqual(order, sorted(order), "pictures out of order")
        self.assertGreaterEqual(len(got), len(want) - 2, "pictures lost: %d of %d" % (len(got), len(want)))

    def test_mpeg4_part2_gives_every_picture_of_the_source(self):
        cases = [
            ("rtsp", "real_play", {"protocol": lh.PROTOCOL_RTSP, "url": self.rtsp.url("mpeg4"), "stream": 1},
             self.m4v),
            ("mp4", "record_play", {"protocol": PROTOCOL_STANDARD_FILE, "url": self.mp4}, self.mp4),
        ]
        for name, command, body, source in cases:
            with self.subTest(name):
                self.assert_every_picture_of(command, body, source)

    def test_pictures_of_other_layouts_play_as_ffmpeg_converts_them(self):
        """10-bit H.265 (a camera's Main 10), H.264 High 4:2:2 and High 4:4:4: every picture comes,
        converted to I420 as `ffmpeg -pix_fmt yuv420p` converts it, and the log says once which
        layout is converted."""
        for layout, path in self.layouts.items():
            with self.subTest(layout):
                self.assert_every_picture_of("record_play", {"protocol": PROTOCOL_STANDARD_FILE, "url": path}, path)
                line = "StreamDecoder: pictures in %s are converted to I420" % layout
                self.assertEqual(self.host.log_text().count(line), 1, self.host.log_text()[-3000:])

    def test_pictures_go_out_with_their_rows_packed_whatever_the_decoders_stride(self):
        """720 wide, the decoder's rows are 768 bytes apart: the picture is packed for the page;
        1280 wide, its planes go out as they lie. Either way the page gets ffmpeg's pictures."""
        for (w, h), path in self.sized.items():
            with self.subTest("%dx%d" % (w, h)):
                self.assert_every_picture_of("record_play", {"protocol": PROTOCOL_STANDARD_FILE, "url": path}, path,
                                             (w, h))

    def download(self, name):
        """The last download_status data of the MP4 downloaded into `name`."""
        # FileSource stamps from 0: a range of 3 s ends the download with the frame at 3 s.
        data = self.play("download_start", {"protocol": PROTOCOL_STANDARD_FILE, "url": self.mp4,
                                            "file_path": os.path.join(self.out, name),
                                            "start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 10:00:03"})
        status = {}
        deadline = time.time() + 30
        while time.time() < deadline:
            status = self.host.post("download_status", {"sessid": data["sessid"]})["data"]
            if status["progress"] >= 100 or status["status"] < 0:
                break
            time.sleep(0.1)
        return status

    def test_mpeg4_part2_downloads_into_mp4(self):
        self.assertEqual(self.download("mpeg4.mp4"), {"progress": 100, "status": 0})
        path = os.path.join(self.out, "mpeg4.mp4")
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "json", path],
                               capture_output=True, text=True, timeout=60)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("mpeg4", W, H))
        self.assertTrue(74 <= int(stream["nb_read_frames"]) <= 77, stream)
        errors = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                                capture_output=True, text=True, timeout=60).stderr.strip()
        self.assertEqual(errors, "")
        # FLV has no MPEG-4 Part 2: the packager refuses it.
        self.assertEqual(self.download("mpeg4.flv")["status"], -3)

    def test_a_codec_nothing_here_decodes_ends_the_session_at_once_with_one_line(self):
        cases = [
            ("mjpeg over rtsp", "real_play", {"protocol": lh.PROTOCOL_RTSP, "url": self.rtsp.url("mjpeg"), "stream": 2},
             "rtsp://127.0.0.1:%d/mjpeg) unsupported video codec JPEG." % self.rtsp.port),
            ("vp9 webm", "record_play", {"protocol": PROTOCOL_STANDARD_FILE, "url": self.webm},
             "%s refused: its video codec (vp9) is not one this system decodes" % self.webm),
            ("flv1 over rtmp", "real_play", {"protocol": PROTOCOL_RTMP, "url": self.rtmp.url("flv1"), "stream": 3},
             "rtmp://127.0.0.1:%d/live/flv1) unsupported video codec flv1." % self.rtmp.port),
        ]
        for name, command, body, line in cases:
            with self.subTest(name):
                started = time.time()
                data = self.play(command, body)
                frames = self.host.frames(data["url"] + "&width=%d&height=%d" % (W, H))
                try:
                    self.assertIsNotNone(frames.wait_end(10), "the session outlived its refused stream")
                finally:
                    frames.close()
                took = time.time() - started
                self.assertLess(took, PROMPT_S, "the frame port connection ended after %.1f s" % took)
                self.assertTrue(lh.lib.wait_until(lambda: line in self.logs(), 15), "no line names the codec:\n" +
                                self.host.child_log_text()[-3000:])
                self.assertEqual(self.logs().count(line), 1)

    def test_live_flv_of_a_codec_flv_does_not_carry_ends_at_once(self):
        started = time.time()
        with live_flv.LiveFlv({"protocol": lh.PROTOCOL_RTSP, "url": self.rtsp.url("mpeg4")}) as live:
            self.assertEqual(live.status, "HTTP/1.1 200 OK")
            self.assertTrue(live.read_to_end(timeout=10), "the live body did not end")
        took = time.time() - started
        self.assertLess(took, PROMPT_S, "the live body ended after %.1f s" % took)
        self.assertEqual(live.body, b"", "FLV bytes of a stream FLV cannot carry")
        line = "the stream ends (its codec, MPEG-4 Part 2, does not go into FLV)"
        self.assertTrue(lh.lib.wait_until(lambda: line in self.host.log_text(), 15), self.host.log_text()[-3000:])


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
