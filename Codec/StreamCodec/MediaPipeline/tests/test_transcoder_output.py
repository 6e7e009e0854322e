"""The transcoder's output as ffmpeg sees it: it decodes clean at the bit rate asked for
(within 30 %), and the overlay text, drawn with a CJK font from a Debian package, shows in a
decoded picture where the same picture without overlay has none (both kept as PNG artefacts).
A font that does not open leaves the pictures without text, with one log line."""
import os
import shutil
import subprocess
import tempfile
import unittest

import media_peers as mp

FONT = "/usr/share/fonts/truetype/arphic/ukai.ttc"
TEXT = "LumenDeck 摄像机 1"


def gray_frame(path, index, size):
    """Picture `index` of a raw H.264 file as 8-bit luma bytes."""
    w, h = size
    r = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-f", "h264", "-i", path, "-vf",
                        "select=eq(n\\,%d)" % index, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                       capture_output=True, check=True, timeout=60)
    assert len(r.stdout) == w * h, len(r.stdout)
    return r.stdout


# The overlay text below: 50-pixel glyphs on a baseline near row 120, from column 40 on.
TEXT_BOX = (40, 60, 600, 125)  # left, top, right, bottom


def changed_fraction(a, b, size, inside):
    """The share of luma pixels (every second column) inside or outside TEXT_BOX that differ
    by more than 48 between two pictures."""
    w, h = size
    left, top, right, bottom = TEXT_BOX
    count = total = 0
    for y in range(h):
        for x in range(0, w, 2):
            if (left <= x < right and top <= y < bottom) != inside:
                continue
            total += 1
            count += abs(a[y * w + x] - b[y * w + x]) > 48
    return count / total


def png_frame(path, index, out):
    mp.ffmpeg("-f", "h264", "-i", path, "-vf", "select=eq(n\\,%d)" % index, "-frames:v", "1", out)


class TranscoderOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mp-transcode-")
        cls.clip = mp.make_clip(os.path.join(cls.tmp, "src.h264"), "h264", size="1280x720", frames=150, gop=25)
        cls.artifacts = mp.artifacts_dir(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def settings(self, name, font):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("[SETTING]\noverlay_font=%s\n" % font)
        return {"LUMENDECK_MEDIAPIPELINE_INI": path}

    def transcode(self, name, *args, env=None):
        out = os.path.join(self.tmp, name)
        r = mp.run_tool("transcode", self.clip, out, "--width", 704, "--height", 576, *args, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        numbers = mp.tool_numbers(r.stdout)
        self.assertEqual(numbers["packets"], 150, r.stdout)
        self.assertEqual(numbers["failures"], 0)
        return out, r

    def test_output_decodes_clean_at_the_target_bit_rate(self):
        for target in (1500000, 3000000):  # within reach of the default quantiser range
            with self.subTest(target=target):
                out, _ = self.transcode("rate_%d.h264" % target, "--bitrate", target)
                self.assertEqual(mp.decode_errors(out, "h264"), "")
                self.assertEqual(mp.access_units(out), 150)
                bits_per_second = os.path.getsize(out) * 8 / (150 / 25.0)
                self.assertLess(abs(bits_per_second - target), 0.3 * target,
                                "%.0f bit/s for a target of %d" % (bits_per_second, target))

    def test_overlay_text_shows_in_the_decoded_picture(self):
        env = self.settings("font.ini", FONT)
        plain, _ = self.transcode("plain.h264", "--bitrate", 1500000, env=env)
        text, _ = self.transcode("text.h264", "--bitrate", 1500000, "--text", TEXT, "--x", 40, "--y", 120,
                                 "--scale", 0.5, "--blue", 0, "--green", 255, "--red", 255, env=env)
        png_frame(plain, 30, os.path.join(self.artifacts, "transcoder_without_overlay.png"))
        png_frame(text, 30, os.path.join(self.artifacts, "transcoder_with_overlay.png"))
        size = (704, 576)
        a = gray_frame(plain, 30, size)
        b = gray_frame(text, 30, size)
        self.assertGreater(changed_fraction(a, b, size, True), 0.05, "the text box shows no text")
        self.assertLess(changed_fraction(a, b, size, False), 0.002, "pixels changed away from the text")

    def test_a_font_that_does_not_open_leaves_the_text_out_with_one_log_line(self):
        env = self.settings("nofont.ini", os.path.join(self.tmp, "missing", "simkai.ttf"))
        plain, _ = self.transcode("nofont_plain.h264", env=env)
        text, r = self.transcode("nofont_text.h264", "--text", TEXT, "--x", 40, "--y", 120, "--scale", 0.5,
                                 env=env)
        self.assertEqual(r.stderr.count("the overlay font"), 1, r.stderr[-2000:])
        self.assertEqual(mp.decode_errors(text, "h264"), "")
        # x264's sliced threads do not repeat bit for bit, so the pictures are compared.
        size = (704, 576)
        self.assertLess(changed_fraction(gray_frame(plain, 30, size), gray_frame(text, 30, size), size, True), 0.002,
                        "text drawn without a font")


if __name__ == "__main__":
    mp.take_args()
    unittest.main()
