"""The packager's containers as ffmpeg reads them: for H.264 and H.265 in FLV, fragmented MP4,
MPEG-PS and raw form, ffmpeg decodes the output without a word at `-v error`, finds one packet
for each access unit given, and decodes exactly the pictures the source decodes to. H.265 in
FLV (codec id 12, which FFmpeg does not read) is taken apart tag by tag and its Annex-B bytes
decoded. What the sink receives equals what the buffers received."""
import os
import shutil
import tempfile
import unittest

import media_peers as mp

CONTAINERS = ["flv", "mp4", "mpeg", "h264"]
CODECS = {"h264": 28, "h265": 174}


class Containers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mp-containers-")
        cls.clips = {codec: mp.make_clip(os.path.join(cls.tmp, "src." + codec), codec, frames=60)
                     for codec in CODECS}
        cls.units = {codec: mp.access_units(path) for codec, path in cls.clips.items()}
        cls.md5 = {codec: mp.decode_md5(path) for codec, path in cls.clips.items()}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def package(self, codec, ext, *extra):
        out = os.path.join(self.tmp, "%s_out.%s" % (codec, ext))
        sink = out + ".sink"
        r = mp.run_tool("package", self.clips[codec], out, "--codec", CODECS[codec], "--sink", sink, *extra)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(mp.tool_numbers(r.stdout)["units"], self.units[codec])
        self.assertEqual(mp.md5_of(sink), mp.md5_of(out), "the sink saw other bytes than the buffers")
        return out

    def test_every_container_decodes_clean_to_the_source_pictures(self):
        for codec in CODECS:
            for ext in CONTAINERS:
                if (codec, ext) == ("h265", "flv"):
                    continue  # test_h265_flv_tags_carry_the_annex_b_packets
                with self.subTest(codec=codec, container=ext):
                    out = self.package(codec, ext)
                    self.assertEqual(mp.decode_errors(out), "")
                    self.assertEqual(mp.packet_count(out), self.units[codec])
                    self.assertEqual(mp.decode_md5(out), self.md5[codec])

    def test_container_follows_the_name_not_the_file(self):
        # Downloads name the container by the file's extension; the packager sees only the name.
        out = self.package("h264", "bin", "--name", "clip.mp4")
        self.assertEqual(open(out, "rb").read(8)[4:], b"ftyp")
        self.assertEqual(mp.decode_md5(out), self.md5["h264"])

    def test_program_stream_keeps_pace_with_a_stream_above_its_nominal_rate(self):
        # About 8 Mbit/s, four times the packager's nominal 2 Mbit/s.
        clip = os.path.join(self.tmp, "fast.h264")
        mp.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-frames:v", "25", "-c:v", "libx264",
                  "-preset", "ultrafast", "-bf", "0", "-b:v", "8M", clip)
        out = os.path.join(self.tmp, "fast.mpeg")
        r = mp.run_tool("package", clip, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("underflow", r.stderr)
        self.assertEqual(mp.decode_errors(out), "")
        self.assertEqual(mp.decode_md5(out), mp.decode_md5(clip))

    def test_h265_flv_tags_carry_the_annex_b_packets(self):
        out = self.package("h265", "flv")
        tags = mp.flv_tags(mp.read_bytes(out))
        script, video = tags[0], tags[1:]
        self.assertEqual(script[0], 18)
        self.assertIn(b"onMetaData", script[2])
        at = script[2].index(b"videocodecid") + len("videocodecid")
        self.assertEqual(script[2][at:at + 9], b"\x00\x40\x28" + b"\x00" * 6, "videocodecid 12.0")
        self.assertEqual(len(video), self.units["h265"], "one tag a packet, no sequence header")
        for i, (kind, ts, body) in enumerate(video):
            self.assertEqual(kind, 9)
            self.assertEqual(body[0] & 0x0F, 12)
            self.assertEqual(ts, 40 * (i + 1))
            self.assertEqual(body[1:4] in (b"\x00\x00\x01", b"\x00\x00\x00"), True, "Annex-B start code")
        self.assertEqual(video[0][2][0] >> 4, 1, "the first packet is a key frame")
        self.assertEqual({body[0] >> 4 for _, _, body in video}, {1, 2})
        annexb = os.path.join(self.tmp, "from_flv.h265")
        with open(annexb, "wb") as f:
            for _, _, body in video:
                f.write(body[1:])
        self.assertEqual(mp.decode_errors(annexb, "hevc"), "")
        self.assertEqual(mp.decode_md5(annexb, "hevc"), self.md5["h265"])

    def test_h264_flv_packets_follow_each_other_without_gaps(self):
        out = self.package("h264", "flv")
        tags = mp.flv_tags(mp.read_bytes(out))
        video = [t for t in tags if t[0] == 9]
        self.assertEqual(video[0][2][:2], b"\x17\x00", "AVC sequence header first")
        self.assertEqual(video[-1][2][:2], b"\x17\x02", "end of sequence last")
        self.assertEqual([ts for _, ts, _ in video[1:-1]], [40 * (i + 1) for i in range(self.units["h264"])])


if __name__ == "__main__":
    mp.take_args()
    unittest.main()
