"""`live` through the staged BridgeHost on live RTSP streams from GStreamer's RTSP server: the
FLV it streams is read by ffprobe and decoded clean by ffmpeg (H.264), or walked tag by tag
and its Annex-B payload decoded (H.265, video codec id 12); a page that leaves ends its
publisher and the publisher's thread; a page that reads slowly keeps BridgeHost's memory
bounded and still gets a stream that decodes clean, and one that never reads ends about 10 s
later; the [LIVE] test source plays with its
credentials from configure.ini and never logs them; without a stream `live` answers
parameter fail."""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import live_flv
import live_harness as lh
from live_harness import PROTOCOL_RTSP

DISPOSED = "Session_RecordDownload::dispose() finished!"


def thread_count(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return -1


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def wait_until(check, timeout, interval=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(interval)
    return check()


def decode_errors(path, fmt=None):
    """(stderr of a clean decode with ffmpeg, frames ffprobe counts). The pictures keep the
    FLV's millisecond stamps (arrival times: two pictures a server sends together are 1 ms
    apart), which ffmpeg would otherwise squeeze into one 1/25 s slot and report as
    non-increasing; what is left are decoding errors."""
    args = ["ffmpeg", "-nostdin", "-v", "error"] + (["-f", fmt] if fmt else []) + \
        ["-i", path, "-enc_time_base", "-1", "-f", "null", "-"]
    errors = subprocess.run(args, capture_output=True, text=True, timeout=120).stderr.strip()
    probe = subprocess.run(["ffprobe", "-v", "error"] + (["-f", fmt] if fmt else []) +
                           ["-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1", path],
                           capture_output=True, text=True, timeout=120).stdout
    fields = dict(line.split("=", 1) for line in probe.split() if "=" in line)
    return errors, fields


def complete_tags(data):
    """The FLV bytes up to the end of the last whole tag."""
    _, _, tags = live_flv.walk_flv(data)
    end = 13
    i = 13
    for t in tags:
        i += 11 + len(t.data) + 4
        end = i
    return data[:end]


class PageNamedStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="live-flv-")
        cls.h264 = lh.TestClip(cls.tmp, seconds=90, size="640x360", name="h264.h264")
        cls.h265 = os.path.join(cls.tmp, "h265.h265")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=480x270:rate=25",
                        "-t", "30", "-c:v", "libx265", "-x265-params", "bframes=0:keyint=25:log-level=error",
                        "-pix_fmt", "yuv420p", "-f", "hevc", cls.h265], check=True, timeout=240)
        # About 16 Mbit/s of noise: far more than a slow page reads.
        cls.noisy = os.path.join(cls.tmp, "noisy.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                        "-i", "testsrc2=size=1280x720:rate=25,noise=alls=40:allf=t+u", "-t", "30",
                        "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", "16M",
                        "-maxrate", "16M", "-bufsize", "2M", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p",
                        "-f", "h264", cls.noisy], check=True, timeout=240)
        # Parameter sets only in the session description, as many cameras do.
        cls.rtsp = lh.RtspServer({"h264": cls.h264.path, "h265": ("h265", cls.h265), "noisy": cls.noisy})
        cls.host = lh.BridgeHost()
        cls.host.start()

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.rtsp.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def play(self, mount, seconds):
        """The FLV of `seconds` of the stream at `mount`, read at full speed, then the page leaves."""
        with live_flv.LiveFlv({"protocol": PROTOCOL_RTSP, "url": self.rtsp.url(mount)}) as live:
            self.assertEqual(live.status, "HTTP/1.1 200 OK")
            self.assertTrue(live.chunked, live.headers)
            self.assertTrue(live.read_bytes(13, timeout=20), "no FLV arrived:\n" + self.host.log_text()[-3000:])
            live.read_for(seconds)
            return live.headers, live.body

    def disposals(self):
        return self.host.log_text().count(DISPOSED)

    def test_h264_stream_probes_and_decodes_clean(self):
        headers, data = self.play("h264", 4)
        self.assertEqual(headers.get("content-type"), "video/mp4")
        for name, value in (("access-control-allow-origin", "*"),
                            ("access-control-allow-methods", "POST,GET,OPTIONS"),
                            ("access-control-allow-credentials", "true"),
                            ("access-control-allow-headers", "origin, accept, x-requested-with, content-type, *")):
            self.assertEqual(headers.get(name), value)
        flags, meta, tags = live_flv.walk_flv(data)
        self.assertEqual(flags & 1, 1, "video flag")
        self.assertEqual((meta.get("width"), meta.get("height"), meta.get("videocodecid")), (640, 360, 7), meta)
        video = [t for t in tags if t.kind == 9]
        # The sequence header from the key frame's parameter sets, then a key frame first.
        self.assertEqual((video[0].frame_type, video[0].codec_id, video[0].data[1]), (1, 7, 0))
        self.assertEqual((video[1].frame_type, video[1].data[1]), (1, 1))
        stamps = [t.timestamp for t in video[1:]]
        self.assertEqual(stamps, sorted(stamps))
        self.assertGreater(stamps[-1] - stamps[0], 3000)

        path = os.path.join(self.tmp, "h264.flv")
        with open(path, "wb") as f:
            f.write(complete_tags(data))
        errors, fields = decode_errors(path)
        self.assertEqual(errors, "")
        self.assertEqual((fields.get("codec_name"), fields.get("width"), fields.get("height")), ("h264", "640", "360"))
        self.assertGreaterEqual(int(fields.get("nb_read_frames", 0)), 80)

    def test_h265_stream_is_codec_12_with_its_parameter_sets(self):
        _, data = self.play("h265", 3)
        _, meta, tags = live_flv.walk_flv(data)
        self.assertEqual((meta.get("width"), meta.get("height"), meta.get("videocodecid")), (480, 270, 12), meta)
        video = [t for t in tags if t.kind == 9]
        self.assertTrue(all(t.codec_id == 12 for t in video))
        self.assertEqual(video[0].frame_type, 1, "the stream opens at a key frame")
        first = video[0].data[1:]
        types = set()
        i = first.find(b"\x00\x00\x01")
        while i >= 0:
            types.add((first[i + 3] >> 1) & 0x3F)
            i = first.find(b"\x00\x00\x01", i + 3)
        self.assertTrue({32, 33, 34} <= types, types)
        path = os.path.join(self.tmp, "h265.hevc")
        with open(path, "wb") as f:
            f.write(live_flv.annexb_of_hevc_tags(tags))
        errors, fields = decode_errors(path, "hevc")
        self.assertEqual(errors, "")
        self.assertEqual((fields.get("width"), fields.get("height")), ("480", "270"))
        self.assertGreaterEqual(int(fields.get("nb_read_frames", 0)), 55)

    def test_a_page_of_the_service_gets_its_origin_back_and_a_foreign_page_nothing(self):
        own = "http://127.0.0.1:%d" % lh.COMMAND_PORT
        request = {"protocol": PROTOCOL_RTSP, "url": self.rtsp.url("h264")}
        with live_flv.LiveFlv(request, headers={"Origin": own}) as live:
            self.assertEqual(live.status, "HTTP/1.1 200 OK")
            self.assertEqual(live.headers.get("access-control-allow-origin"), own)
            self.assertEqual(live.headers.get("vary"), "Origin")
            self.assertTrue(live.read_bytes(13, timeout=20))
        with live_flv.LiveFlv(request, headers={"Origin": "http://evil.example"}) as live:
            self.assertEqual(live.status, "HTTP/1.1 403 Forbidden")
            self.assertNotIn("access-control-allow-origin", live.headers)

    def test_without_a_stream_or_test_source_parameter_fail(self):
        for body in (b"", b"{}", b'{"protocol": 20002}'):
            with live_flv.LiveFlv(body) as live:
                self.assertEqual(live.status, "HTTP/1.1 200 OK")
                self.assertEqual(live.headers.get("content-type"), "application/json")
                reply = live.json()
            self.assertEqual((reply["error"], reply["message"], reply["method"]), (-11, "parameter fail", "live"))

    def test_a_page_that_leaves_ends_the_publisher_and_its_threads(self):
        pid = self.host.proc.pid
        before = self.disposals()
        self.play("h264", 0.5)  # the first stream starts the pools that stay for the process
        self.assertTrue(wait_until(lambda: self.disposals() > before, 15))

        def settled():
            """The thread count once it has not changed for a second."""
            last, since = thread_count(pid), time.time()
            deadline = time.time() + 15
            while time.time() < deadline and time.time() - since < 1.0:
                time.sleep(0.1)
                now = thread_count(pid)
                if now != last:
                    last, since = now, time.time()
            return last

        baseline = settled()
        before = self.disposals()
        pages = [live_flv.LiveFlv({"protocol": PROTOCOL_RTSP, "url": self.rtsp.url("h264")}) for _ in range(4)]
        for page in pages:
            self.assertTrue(page.read_bytes(65536, timeout=20))
        during = thread_count(pid)
        self.assertGreaterEqual(during, baseline + 4, "each stream has its publisher thread")
        left = time.time()
        for page in pages:
            page.close()
        self.assertTrue(wait_until(lambda: self.disposals() >= before + 4, 15),
                        "the sessions did not end:\n" + self.host.log_text()[-3000:])
        self.assertLess(time.time() - left, 10)
        self.assertTrue(wait_until(lambda: thread_count(pid) <= baseline, 15),
                        "threads left behind: %d, %d before the streams" % (thread_count(pid), baseline))

    def test_a_page_that_never_reads_ends_about_ten_seconds_later(self):
        """Its connection holds little (the service bounds its send buffer), so the stream
        ends soon after the connection fills: about 18 s at this clip's 300 kbit/s, where the
        kernel's own buffer of megabytes held it for about two minutes."""
        before = self.disposals()
        with live_flv.LiveFlv({"protocol": PROTOCOL_RTSP, "url": self.rtsp.url("h264")}) as live:
            began = time.time()
            self.assertTrue(wait_until(lambda: self.disposals() > before, 60),
                            "the stream went on:\n" + self.host.log_text()[-3000:])
            took = time.time() - began
            self.assertLess(took, 30)
            # What the connection held comes, then its end.
            live.read_for(10)
            live.sock.settimeout(10)
            try:
                self.assertEqual(live.sock.recv(1), b"")
            except ConnectionResetError:
                pass
        held = len(live.body)
        self.assertLess(held, 1 << 20, "the connection held %d bytes" % held)
        self.assertIn("streamed reply ended: the page went away", self.host.log_text())

    def test_a_slow_page_keeps_memory_bounded_and_gets_a_clean_stream(self):
        pid = self.host.proc.pid
        with live_flv.LiveFlv({"protocol": PROTOCOL_RTSP, "url": self.rtsp.url("noisy")}) as live:
            self.assertTrue(live.read_bytes(200000, timeout=20))
            start_rss = rss_mib(pid)
            most = start_rss
            live.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            t0 = time.time()
            while time.time() - t0 < 20:  # about 64 KB/s against 2 MB/s of stream
                got = len(live.body)
                live.read_bytes(got + 16384, timeout=5)
                self.assertFalse(live.ended, "the session gave up on a page that reads")
                time.sleep(0.25)
                most = max(most, rss_mib(pid))
            data = live.body
        self.assertLess(most - start_rss, 24, "BridgeHost grew from %.0f to %.0f MiB" % (start_rss, most))
        log = self.host.log_text()
        self.assertIn("the reader fell behind", log)
        path = os.path.join(self.tmp, "slow.flv")
        with open(path, "wb") as f:
            f.write(complete_tags(data))
        errors, fields = decode_errors(path)
        self.assertEqual(errors, "")
        self.assertGreater(int(fields.get("nb_read_frames", 0)), 25)


class ConfiguredTestSource(unittest.TestCase):
    def test_the_test_source_plays_with_its_settings_and_never_logs_the_password(self):
        tmp = tempfile.mkdtemp(prefix="live-flv-src-")
        password = "Pa55-live-flv"
        try:
            clip = lh.TestClip(tmp, seconds=30, size="320x240")
            with lh.RtspServer({"cam": clip.path}, extra_args=["--config-interval", "-1", "--user", "viewer:" + password]) as rtsp:
                url = "rtsp://viewer:%s@127.0.0.1:%d/cam" % (password, rtsp.port)
                ini = {"LIVE": {"protocol": str(PROTOCOL_RTSP), "url": url}}
                with lh.BridgeHost(extra_ini=ini) as host:
                    with live_flv.LiveFlv(b"") as live:
                        self.assertTrue(live.read_bytes(13, timeout=20), host.log_text()[-3000:])
                        data = live.read_for(2)
                    _, meta, tags = live_flv.walk_flv(data)
                    self.assertEqual((meta.get("width"), meta.get("height")), (320, 240))
                    self.assertGreater(len([t for t in tags if t.kind == 9]), 25)
                    self.assertTrue(wait_until(lambda: DISPOSED in host.log_text(), 15))
                    log = host.log_text() + host.output()
                    self.assertNotIn(password, log)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
