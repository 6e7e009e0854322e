"""PipelineProbe from the staged tree against GStreamer's RTSP server: the stream goes through
MediaPipeline's player (strategy 0), RtspSource and MediaPipeline's decoder, and is recorded
by MediaPipeline's packager ("test.mpeg", checked with ffprobe and ffmpeg) and MediaFileKit's
stream-file encoder ("test.zq", read back by MediaFileKit's own reader). The test source
plug-in FakeSource stands in for sources whose first packet is no real StreamHeader1, and
copies of the staged tree lack the plug-ins the probe must do without.

usage: test_pipeline_probe.py <stage> <rtsp_server.py> <stream_file_frames>
"""
import os
import queue
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

STAGE = sys.argv.pop(1)
SERVER = sys.argv.pop(1)
FRAMES = sys.argv.pop(1)
PROBE = os.path.join(STAGE, "private/Codec/Test/PipelineProbe")
RUNS = tempfile.TemporaryDirectory(prefix="probe-runs-")
WIDTH, HEIGHT = 320, 240
PICTURE = WIDTH * HEIGHT * 3 // 2


def make_stream(path, codec):
    encoder = (["-c:v", "libx265", "-x265-params", "bframes=0:keyint=25:log-level=error", "-f", "hevc"]
               if codec == "h265" else ["-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264"])
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-t", "2",
                    "-pix_fmt", "yuv420p"] + encoder + [path], check=True)


def decode(path, fmt):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", fmt, "-i", path,
                           "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                          check=True, capture_output=True).stdout


class Server:
    def __init__(self, streams, user=None):
        args = ["/usr/bin/python3", SERVER, "--port", "0"] + (["--user", user] if user else [])
        for mount, codec, path in streams:
            args += ["--stream", "%s=%s:%s" % (mount, codec, path)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.close()
            raise RuntimeError("rtsp server did not start: %r" % line)
        self.port = int(line.split()[1])

    def url(self, mount):
        return "rtsp://127.0.0.1:%d/%s" % (self.port, mount)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


# The probe plays without MediaFileKit (it only holds the stream-file encoder); the line that
# reports it missing is left out of what the tests compare.
OPTIONAL_PLUGIN = "loaderEx.LoadPluginFiles: MediaFileKit fail----\n"


def run_probe(*args, timeout=90, env=None, probe=PROBE, cwd=None):
    """Runs the probe in `cwd`, by default a fresh working folder (result.cwd)."""
    cwd = cwd or tempfile.mkdtemp(dir=RUNS.name)
    result = subprocess.run([probe] + list(args), cwd=cwd, capture_output=True,
                            text=True, timeout=timeout, env=env)
    if result.stdout.startswith(OPTIONAL_PLUGIN):
        result.stdout = result.stdout[len(OPTIONAL_PLUGIN):]
    result.cwd = cwd
    return result


PACKET = re.compile(r"realdata_callback => type:(-?\d+) len:(\d+) ts:(-?\d+)$")


def received(stdout):
    """The data packets the probe printed (the header excluded): (type, len, ts) each."""
    packets = [tuple(map(int, m.groups())) for m in map(PACKET.match, stdout.splitlines()) if m]
    if packets and packets[0][0] == 0:
        packets = packets[1:]
    return packets


def key_frames_of(path, fmt):
    """1 for each packet ffprobe flags as a key frame, else 2."""
    out = subprocess.run(["ffprobe", "-v", "error", "-f", fmt, "-show_entries", "packet=flags", "-of", "csv=p=0",
                          path], check=True, capture_output=True, text=True).stdout
    return [1 if "K" in line else 2 for line in out.split()]


def program_stream(path):
    """What ffprobe sees in an MPEG program stream: codec, stream id, frames read, and ffmpeg's
    complaints on decoding it."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,id,nb_read_frames", "-of", "default=nw=1", path],
                           capture_output=True, text=True)
    fields = dict(line.split("=", 1) for line in probe.stdout.split() if "=" in line)
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                            capture_output=True, text=True)
    return fields, probe.stderr + decode.stderr + ("" if decode.returncode == 0 else "exit %d" % decode.returncode)


def stream_file(path):
    """A stream file as MediaFileKit's reader gives it: (magic, vcodecid, [(type, len, ts)], payload bytes)."""
    payloads = path + ".payloads"
    out = subprocess.run([FRAMES, path, payloads], check=True, capture_output=True, text=True).stdout.splitlines()
    head = re.match(r"header magic:(\d) vcodecid:(-?\d+)$", out[0])
    frames = [tuple(map(int, re.match(r"frame type:(-?\d+) len:(\d+) ts:(-?\d+)$", l).groups())) for l in out[1:-1]]
    assert out[-1] == "frames:%d" % len(frames), out[-1]
    with open(payloads, "rb") as f:
        data = f.read()
    return int(head.group(1)), int(head.group(2)), frames, data


class ProbeProcess:
    """The probe as a running process whose stdout lines are read as they come."""

    def __init__(self, *args, cwd):
        self.proc = subprocess.Popen([PROBE] + list(args), cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.stdout = []
        self.stderr = []
        self.readers = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self.stderr.extend, args=(self.proc.stderr,), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, count, prefix, timeout=60):
        seen = 0
        while seen < count:
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise AssertionError("the probe ended before %d lines %r" % (count, prefix))
            self.stdout.append(line)
            seen += line.startswith(prefix)

    def finish(self, timeout=60):
        code = self.proc.wait(timeout)
        for reader in self.readers:
            reader.join(timeout)
        while True:
            line = self.lines.get_nowait()
            if line is None:
                break
            self.stdout.append(line)
        return code, "".join(self.stdout), "".join(self.stderr)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for reader in self.readers:
            reader.join(10)
        self.proc.stdout.close()
        self.proc.stderr.close()


class PipelineProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = {}
        for codec, ext in (("h264", "h264"), ("h265", "h265")):
            path = os.path.join(cls.tmp.name, "src." + ext)
            make_stream(path, codec)
            cls.files[codec] = path
        cls.server = Server([("h264", "h264", cls.files["h264"]), ("h265", "h265", cls.files["h265"])])

        cls.runs = {}

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.tmp.cleanup()

    def played(self, codec):
        """One run of the probe on the server's stream of `codec`, in a working folder of its own,
        with the packets and pictures dumped: shared by the tests that look at it."""
        if codec not in self.runs:
            stream = os.path.join(self.tmp.name, "got_%s.es" % codec)
            pictures = os.path.join(self.tmp.name, "got_%s.yuv" % codec)
            result = run_probe("--url", self.server.url(codec), "--seconds", "5",
                               "--dump-stream", stream, "--dump-pictures", pictures)
            self.runs[codec] = (result, stream, pictures)
        return self.runs[codec]

    def check_recordings(self, stdout, folder, codec, fmt, wire, shown=""):
        """test.mpeg and test.zq in `folder` hold the packets the probe printed in `stdout`;
        `shown` is the folder as the probe's summary names it ("" for the working folder)."""
        packets = received(stdout)
        self.assertGreater(len(packets), 0)
        fields, complaints = program_stream(os.path.join(folder, "test.mpeg"))
        self.assertEqual(complaints, "")
        self.assertEqual(fields.get("codec_name"), fmt)
        # The program stream's own id for the codec: 0x1e2 for H.264, 0x1e0 for other video.
        self.assertEqual(fields.get("id"), "0x1e2" if codec == "h264" else "0x1e0")
        self.assertEqual(int(fields.get("nb_read_frames", -1)), len(packets))
        mpeg = os.path.join(folder, "test.mpeg")
        self.assertIn("recorded %stest.mpeg packets:%d bytes:%d\n" % (shown, len(packets), os.path.getsize(mpeg)),
                      stdout)
        self.assertIn("recorded %stest.zq packets:%d\n" % (shown, len(packets)), stdout)

        magic, vcodecid, frames, data = stream_file(os.path.join(folder, "test.zq"))
        self.assertEqual((magic, vcodecid), (1, wire))
        self.assertEqual([(t, n) for t, n, _ in frames], [(t, n) for t, n, _ in packets])
        # Times from the first frame's: the stream file keeps the packets' own stamps.
        base = packets[0][2]
        self.assertEqual([ts for _, _, ts in frames], [ts - base for _, _, ts in packets])
        return data

    def test_plays_and_decodes_like_ffmpeg(self):
        for codec, fmt, wire in (("h264", "h264", 27), ("h265", "hevc", 173)):
            with self.subTest(codec=codec):
                result, stream, pictures = self.played(codec)
                self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
                lines = result.stdout.splitlines()
                self.assertEqual(lines[0], "StreamHeader1 vcodecid:%d" % wire)
                self.assertEqual(lines[1:3], ["decoder_->set_callback(this)", "decoder_->open_stream()"])
                self.assertTrue(lines[3].startswith("realdata_callback => type:0 len:256 ts:"), lines[3])
                packets = [l for l in lines if l.startswith("realdata_callback => ")]
                self.assertTrue(packets[1].startswith("realdata_callback => type:1 len:"), packets[1])
                self.assertIn("decframe_callback => type:1 len:%d" % WIDTH, lines)
                self.assertEqual(len(packets), 51)  # header and 2 s at 25 fps
                # Key frames where ffprobe sees them in the stream the server sends.
                self.assertEqual([t for t, _, _ in received(result.stdout)], key_frames_of(self.files[codec], fmt))

                # The live timestamps come from the player's clock and never go backwards.
                stamps = [int(l.rsplit("ts:", 1)[1]) for l in packets[1:]]
                self.assertEqual(stamps, sorted(stamps))
                self.assertEqual(len(set(stamps)), len(stamps))

                expected = decode(self.files[codec], fmt)
                with open(pictures, "rb") as f:
                    decoded = f.read()
                self.assertEqual(len(expected), 50 * PICTURE)
                self.assertEqual(len(decoded), len(expected))
                self.assertTrue(decoded == expected, "decoded pictures differ from ffmpeg's")
                self.assertEqual(decode(stream, fmt), expected)

    def test_records_every_packet_into_test_mpeg_and_the_stream_file(self):
        for codec, fmt, wire in (("h264", "h264", 27), ("h265", "hevc", 173)):
            with self.subTest(codec=codec):
                result, stream, _ = self.played(codec)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                # In the working folder, under the names the probe always used.
                self.assertEqual(sorted(os.listdir(result.cwd)), ["test.mpeg", "test.zq"])
                folder = result.cwd
                data = self.check_recordings(result.stdout, folder, codec, fmt, wire)
                with open(stream, "rb") as f:
                    self.assertTrue(data == f.read(), "the stream file's frames differ from the packets received")
                # The program stream decodes to the pictures ffmpeg decodes from the source.
                self.assertTrue(decode(os.path.join(folder, "test.mpeg"), "mpeg") == decode(self.files[codec], fmt),
                                "test.mpeg decodes to other pictures")

    def test_a_signal_ends_the_run_with_complete_recordings(self):
        for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
            with self.subTest(signal=name):
                folder = tempfile.mkdtemp(dir=RUNS.name)
                probe = ProbeProcess("--url", self.server.url("h264"), cwd=folder)
                self.addCleanup(probe.close)
                probe.wait_for(10, "decframe_callback => ")  # mid-stream
                probe.proc.send_signal(number)
                code, stdout, stderr = probe.finish()
                self.assertEqual(code, 0, stderr[-2000:])
                packets = received(stdout)
                self.assertIn("summary packets:%d pictures:" % (len(packets) + 1), stdout)
                self.check_recordings(stdout, folder, "h264", "h264", 27)

    def test_recordings_go_to_the_record_folder_and_never_over_other_files(self):
        outside = os.path.join(self.tmp.name, "outside.txt")
        with open(outside, "w") as f:
            f.write("keep me")
        # (case, what stands at test.mpeg, what stands at test.zq)
        cases = [
            ("regular files are replaced", "file", "file"),
            ("a link is not followed", "link", None),
            ("a pipe is not waited on", None, "fifo"),
            ("a folder is left alone", "folder", None),
        ]
        for name, mpeg, zq in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=RUNS.name)
                for entry, kind in (("test.mpeg", mpeg), ("test.zq", zq)):
                    path = os.path.join(folder, entry)
                    if kind == "file":
                        with open(path, "w") as f:
                            f.write("an older recording")
                    elif kind == "link":
                        os.symlink(outside, path)
                    elif kind == "fifo":
                        os.mkfifo(path)
                    elif kind == "folder":
                        os.mkdir(path)
                result = run_probe("--url", self.server.url("h264"), "--seconds", "3", "--record-dir", folder)
                with open(outside) as f:
                    self.assertEqual(f.read(), "keep me")
                self.assertEqual(os.listdir(result.cwd), [])  # nothing in the working folder
                refused = [e for e, k in (("test.mpeg", mpeg), ("test.zq", zq)) if k not in (None, "file")]
                for entry in refused:
                    self.assertIn("PipelineProbe: %s is not a regular file: left alone"
                                  % os.path.join(folder, entry), result.stderr)
                # It plays on, and says at the end that a recording was not made.
                self.assertTrue(result.stdout.startswith("StreamHeader1 vcodecid:27\n"))
                self.assertEqual(result.returncode, 1 if refused else 0, result.stderr[-2000:])
                if not refused:
                    self.check_recordings(result.stdout, folder, "h264", "h264", 27, shown=folder + "/")
                elif "test.zq" not in refused:
                    _, _, frames, _ = stream_file(os.path.join(folder, "test.zq"))
                    self.assertEqual(len(frames), len(received(result.stdout)))
                else:
                    self.assertEqual(program_stream(os.path.join(folder, "test.mpeg"))[1], "")

        # --record 0 records nothing.
        folder = tempfile.mkdtemp(dir=RUNS.name)
        result = run_probe("--url", self.server.url("h264"), "--seconds", "3", "--record", "0", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertEqual(os.listdir(folder), [])
        self.assertNotIn("recorded ", result.stdout)

    def test_a_recording_cut_short_fails_the_run(self):
        # A file size limit stands in for a full disk: writes past 30000 bytes fail (EFBIG).
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (30000, 30000))

        folder = tempfile.mkdtemp(dir=RUNS.name)
        result = subprocess.run([PROBE, "--url", self.server.url("h264"), "--seconds", "3"], cwd=folder,
                                capture_output=True, text=True, timeout=90, preexec_fn=limit_file_size)
        self.assertEqual(result.returncode, 1, result.stderr[-2000:])
        self.assertIn("summary packets:51 pictures:50", result.stdout)  # it played on
        self.assertIn("PipelineProbe: writing test.mpeg failed: File too large", result.stderr)
        self.assertRegex(result.stderr, r"PipelineProbe: (closing test.zq failed|the stream-file encoder refused)")
        self.assertNotIn("recorded ", result.stdout)

    def test_refused_url_plays_nothing(self):
        result = run_probe("--url", "file:%s?rtsp://127.0.0.1/x" % self.files["h264"], "--seconds", "1")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("StreamHeader1", result.stdout)
        self.assertIn("summary packets:0 pictures:0", result.stdout)
        # Empty recordings: no program stream bytes, a stream file of its header block alone.
        self.assertEqual(os.path.getsize(os.path.join(result.cwd, "test.mpeg")), 0)
        self.assertEqual(stream_file(os.path.join(result.cwd, "test.zq"))[:3], (1, 27, []))

    def test_without_a_stream_it_explains_the_settings(self):
        with tempfile.TemporaryDirectory() as empty:
            result = run_probe("--config", os.path.join(empty, "probe.ini"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("--url", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_settings_file_names_the_stream(self):
        ini = os.path.join(self.tmp.name, "probe.ini")
        records = tempfile.mkdtemp(dir=RUNS.name)
        with open(ini, "w") as f:
            f.write("[PROBE]\nurl=%s\nprotocol=20002\nrecord_dir=%s\n" % (self.server.url("h264"), records))
        result = run_probe("--config", ini, "--seconds", "4")
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertTrue(result.stdout.startswith("StreamHeader1 vcodecid:27\n"))
        # The recordings go to the folder the settings name.
        self.assertEqual(os.listdir(result.cwd), [])
        self.check_recordings(result.stdout, records, "h264", "h264", 27, shown=records + "/")

    def test_header_only_from_a_real_stream_header(self):
        # FakeSource (the test source row, protocol 29901) replays the H.264 file; its first
        # packet is a header one byte short, a header whose magic is altered, or no header.
        ini = os.path.join(self.tmp.name, "mediapipeline.ini")
        with open(ini, "w") as f:
            f.write("[SETTING]\ntest_source=1\n")
        env = dict(os.environ, LUMENDECK_MEDIAPIPELINE_INI=ini)
        for mode, packets in (("short", 51), ("forged", 51), ("none", 50)):
            with self.subTest(header=mode):
                result = run_probe("--protocol", "29901", "--url", "%s#header=%s" % (self.files["h264"], mode),
                                   "--seconds", "1", env=env)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                lines = result.stdout.splitlines()
                self.assertNotIn("StreamHeader1", result.stdout)
                self.assertEqual(lines[:2], ["decoder_->set_callback(this)", "decoder_->open_stream()"])
                self.assertIn("is no StreamHeader1: decoding H.264", result.stderr)
                self.assertEqual(len([l for l in lines if l.startswith("realdata_callback => ")]), packets)
                pictures = [l for l in lines if l.startswith("decframe_callback => ")]
                self.assertEqual(len(pictures), 50)
                self.assertEqual(pictures[0], "decframe_callback => type:1 len:%d" % WIDTH)
                # The stream file starts with a made header naming H.264 and holds every packet
                # decoded as data, the first one too.
                magic, vcodecid, frames, _ = stream_file(os.path.join(result.cwd, "test.zq"))
                self.assertEqual((magic, vcodecid), (1, 27))
                every = [tuple(map(int, m.groups()[:2])) for m in map(PACKET.match, lines) if m]
                self.assertEqual([(t, n) for t, n, _ in frames], every)
        # The real header of the same source is read.
        result = run_probe("--protocol", "29901", "--url", self.files["h265"], "--seconds", "1", env=env)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertTrue(result.stdout.startswith("StreamHeader1 vcodecid:173\n"), result.stdout[:200])

    def test_credentials_from_the_environment_never_printed(self):
        password = "p@ss:w/rd#1%"
        server = Server([("h264", "h264", self.files["h264"])], user="admin:" + password)
        self.addCleanup(server.close)
        url = server.url("h264")
        inside = url.replace("rtsp://", "rtsp://admin:%s@" % "inside-secret")
        redacted = url.replace("rtsp://", "rtsp://***@")
        # (case, arguments, probe password, exit code, the URL as the failure shows it)
        cases = [
            ("password from the environment", ["--url", url, "--user", "admin"], password, 0, None),
            ("no password", ["--url", url, "--user", "admin"], None, 1, url),
            ("wrong password", ["--url", url, "--user", "admin"], "wrong-secret", 1, redacted),
            ("the URL's own user wins", ["--url", inside], password, 1, redacted),
        ]
        for name, args, secret, code, shown in cases:
            with self.subTest(name):
                env = dict(os.environ)
                env.pop("LUMENDECK_PROBE_PASSWORD", None)
                if secret:
                    env["LUMENDECK_PROBE_PASSWORD"] = secret
                result = run_probe(*(args + ["--seconds", "3"]), env=env)
                self.assertEqual(result.returncode, code, result.stderr[-2000:])
                printed = result.stdout + result.stderr
                for text in (password, "p%40ss", "wrong-secret", "inside-secret"):
                    self.assertNotIn(text, printed)
                if code == 0:
                    self.assertTrue(result.stdout.startswith("StreamHeader1 vcodecid:27\n"))
                else:
                    self.assertNotIn("StreamHeader1", result.stdout)
                    self.assertIn("PipelineProbe: realdata_play(%s) = -1" % shown, result.stderr)

    def test_missing_plugins_end_with_a_message(self):
        # Copies of the staged tree (hard links where possible) without one part each.
        # (case, folder left out, exit code, first lines, message on stderr)
        cases = [
            ("MediaFileKit", "private/Codec/FileCodec/MediaFileKit", 1,
             ["loaderEx.LoadPluginFiles: MediaFileKit fail----"],
             "PipelineProbe: no stream-file encoder %s (MediaFileKit): test.zq cannot be recorded\n"
             % "{A576EA73-2806-48c1-B64D-6FDA57DF919D}"),
            ("MediaPipeline", "private/Codec/StreamCodec/MediaPipeline", 255,
             ["loaderEx.LoadPluginFiles: MediaPipeline fail----"], None),
            ("plug-in manager", "private/DadiveR3/core", 255,
             ["loaderEx.LoadPluginFiles: MediaFileKit fail----", "loaderEx.LoadPluginFiles: MediaPipeline fail----"],
             "no plug-in manager"),
        ]
        for name, without, code, first_lines, message in cases:
            with self.subTest(without=name), tempfile.TemporaryDirectory(dir=os.path.dirname(STAGE)) as root:
                tree = os.path.join(root, "stage")
                shutil.copytree(STAGE, tree, symlinks=True, copy_function=link_or_copy,
                                ignore=lambda folder, names: [n for n in names if n == "log"])
                shutil.rmtree(os.path.join(tree, without))
                probe = os.path.join(tree, "private/Codec/Test/PipelineProbe")

                def run(*extra):
                    folder = tempfile.mkdtemp(dir=root)
                    result = subprocess.run([probe, "--url", self.server.url("h264"), "--seconds", "3"] + list(extra),
                                            cwd=folder, capture_output=True, text=True, timeout=60)
                    return folder, result

                folder, result = run()
                self.assertEqual(result.returncode, code, result.stdout[-1000:] + result.stderr[-1000:])
                lines = result.stdout.splitlines()
                self.assertEqual(lines[:len(first_lines)], first_lines)
                if message:
                    self.assertIn(message, result.stderr)
                if name != "MediaFileKit":
                    self.assertEqual(lines, first_lines)  # nothing played
                    self.assertEqual(os.listdir(folder), [])
                    continue
                # It plays on and records the program stream; test.zq is made at the start like
                # test.mpeg, but nothing can fill it: the run fails and says so at its end.
                self.assertEqual(lines[len(first_lines)], "StreamHeader1 vcodecid:27")
                self.assertIn("summary packets:51 pictures:50", lines)
                self.assertEqual(sorted(os.listdir(folder)), ["test.mpeg", "test.zq"])
                self.assertEqual(os.path.getsize(os.path.join(folder, "test.zq")), 0)
                self.assertEqual(program_stream(os.path.join(folder, "test.mpeg"))[1], "")
                self.assertIn("recorded test.mpeg packets:50 bytes:", result.stdout)
                self.assertNotIn("recorded test.zq", result.stdout)
                self.assertTrue(result.stderr.endswith("PipelineProbe: test.zq was not recorded whole\n"),
                                result.stderr[-500:])
                # Without recordings asked for, nothing is missing.
                folder, result = run("--record", "0")
                self.assertEqual(result.returncode, 0, result.stderr[-1000:])
                self.assertIn("summary packets:51 pictures:50", result.stdout)
                self.assertEqual(os.listdir(folder), [])
                self.assertNotIn("cannot be recorded", result.stderr)


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


if __name__ == "__main__":
    unittest.main()
