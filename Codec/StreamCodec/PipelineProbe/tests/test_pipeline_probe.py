"""PipelineProbe from the staged tree against GStreamer's RTSP server: the stream goes through
MediaPipeline's player (strategy 0), RtspSource and MediaPipeline's decoder. The test source
plug-in FakeSource stands in for sources whose first packet is no real StreamHeader1, and
copies of the staged tree lack the plug-ins the probe must do without.

usage: test_pipeline_probe.py <stage> <rtsp_server.py>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

STAGE = sys.argv.pop(1)
SERVER = sys.argv.pop(1)
PROBE = os.path.join(STAGE, "private/Codec/Test/PipelineProbe")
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


# MediaFileKit is optional for the probe (it only holds its encoder); the line that reports it
# missing is left out of what the tests compare.
OPTIONAL_PLUGIN = "loaderEx.LoadPluginFiles: MediaFileKit fail----\n"


def run_probe(*args, timeout=90, env=None, probe=PROBE):
    result = subprocess.run([probe] + list(args), cwd=os.path.dirname(probe), capture_output=True,
                            text=True, timeout=timeout, env=env)
    if result.stdout.startswith(OPTIONAL_PLUGIN):
        result.stdout = result.stdout[len(OPTIONAL_PLUGIN):]
    return result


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

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.tmp.cleanup()

    def test_plays_and_decodes_like_ffmpeg(self):
        for codec, fmt, wire in (("h264", "h264", 27), ("h265", "hevc", 173)):
            with self.subTest(codec=codec):
                stream = os.path.join(self.tmp.name, "got_%s.es" % codec)
                pictures = os.path.join(self.tmp.name, "got_%s.yuv" % codec)
                result = run_probe("--url", self.server.url(codec), "--seconds", "5",
                                   "--dump-stream", stream, "--dump-pictures", pictures)
                self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
                lines = result.stdout.splitlines()
                self.assertEqual(lines[0], "StreamHeader1 vcodecid:%d" % wire)
                self.assertEqual(lines[1:3], ["decoder_->set_callback(this)", "decoder_->open_stream()"])
                self.assertTrue(lines[3].startswith("realdata_callback => type:0 len:256 ts:"), lines[3])
                packets = [l for l in lines if l.startswith("realdata_callback => ")]
                self.assertTrue(packets[1].startswith("realdata_callback => type:1 len:"), packets[1])
                self.assertIn("decframe_callback => type:1 len:%d" % WIDTH, lines)
                self.assertEqual(len(packets), 51)  # header and 2 s at 25 fps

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

    def test_refused_url_plays_nothing(self):
        result = run_probe("--url", "file:%s?rtsp://127.0.0.1/x" % self.files["h264"], "--seconds", "1")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("StreamHeader1", result.stdout)
        self.assertIn("summary packets:0 pictures:0", result.stdout)

    def test_without_a_stream_it_explains_the_settings(self):
        with tempfile.TemporaryDirectory() as empty:
            result = run_probe("--config", os.path.join(empty, "probe.ini"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("--url", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_settings_file_names_the_stream(self):
        ini = os.path.join(self.tmp.name, "probe.ini")
        with open(ini, "w") as f:
            f.write("[PROBE]\nurl=%s\nprotocol=20002\n" % self.server.url("h264"))
        result = run_probe("--config", ini, "--seconds", "4")
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertTrue(result.stdout.startswith("StreamHeader1 vcodecid:27\n"))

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
        cases = [
            ("MediaFileKit", "private/Codec/FileCodec/MediaFileKit", 0,
             ["loaderEx.LoadPluginFiles: MediaFileKit fail----"], "no stream-file encoder"),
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
                result = subprocess.run([probe, "--url", self.server.url("h264"), "--seconds", "3"],
                                        cwd=os.path.dirname(probe), capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stdout[-1000:] + result.stderr[-1000:])
                lines = result.stdout.splitlines()
                self.assertEqual(lines[:len(first_lines)], first_lines)
                if code == 0:
                    self.assertEqual(lines[len(first_lines)], "StreamHeader1 vcodecid:27")
                else:
                    self.assertEqual(lines, first_lines)  # nothing played
                if message:
                    self.assertIn(message, result.stderr)


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


if __name__ == "__main__":
    unittest.main()
