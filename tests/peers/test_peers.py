#!/usr/bin/python3
"""Checks of the Ice peers themselves: the fake SessionVideoV2 server against the client.

  test_peers.py [--slice-dir DIR] [unittest options]

Media is made at test time with ffmpeg (a short H.264 Annex B file).
"""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import Ice  # noqa: E402

import ice_common  # noqa: E402
import packets as pk  # noqa: E402
import video_client  # noqa: E402

SLICE_DIR = None
SERVER = os.path.join(HERE, "fake_video_server.py")


def h264_clip(path, *length):
    """A small H.264 Annex B clip of the test pattern, key frames 10 apart; `length`: ffmpeg's
    -t or -frames:v option."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"]
                   + list(length) + ["-c:v", "libx264", "-g", "10", "-bf", "0", "-f", "h264", path], check=True)
    return path


class PeerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.N = ice_common.load_slice(SLICE_DIR)
        cls.tmp = tempfile.mkdtemp(prefix="lumendeck-peers-")
        cls.communicator = ice_common.make_communicator(client=True)

    @classmethod
    def tearDownClass(cls):
        cls.communicator.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start_server(self, *args):
        argv = [sys.executable, SERVER, "--exit-after-s", "100"] + (["--slice-dir", SLICE_DIR] if SLICE_DIR else [])
        server = ice_common.PeerProcess(argv + list(args))
        self.addCleanup(server.stop)
        return server

    def client(self, server, communicator=None, **kw):
        c = video_client.VideoClient(communicator or self.communicator, "127.0.0.1", server.port, **kw)
        self.addCleanup(c.close)
        return c

    @staticmethod
    def events(server, name):
        return [json.loads(l[6:]) for l in list(server.lines) if l.startswith("EVENT ") and json.loads(l[6:])["event"] == name]

    @staticmethod
    def calls(server, op):
        return [json.loads(l[5:]) for l in list(server.lines) if l.startswith("CALL ") and json.loads(l[5:])["op"] == op]

    def wait_call(self, server, op, timeout=10):
        """Waits until the server's line for a call of `op` has been read: a reply can come
        back before our reader thread has taken the server's line off its pipe."""
        line = server.wait_line(lambda l: l.startswith("CALL ") and json.loads(l[5:])["op"] == op, timeout)
        self.assertIsNotNone(line, "no %s call" % op)

    def wait_event(self, server, name, timeout=10):
        line = server.wait_line(lambda l: l.startswith("EVENT ") and json.loads(l[6:])["event"] == name, timeout)
        self.assertIsNotNone(line, "no %s event" % name)
        return json.loads(line[6:])


class Streams(PeerTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.h264 = h264_clip(os.path.join(cls.tmp, "clip.h264"), "-t", "1")

    def test_annexb_file_is_pushed_as_header_and_frames(self):
        server = self.start_server("--packets", self.h264, "--interval-ms", "0")
        c = self.client(server)
        result, stream_id, error = c.open("realPlay", ice_common.stream_net_info({"channSn": "cam1"}))
        self.assertEqual((result, error.code), (0, 0))
        self.assertTrue(c.callback.wait_for(26, 10))
        got = c.callback.packets
        self.assertTrue(got[0].data.startswith(pk.STREAM_MAGIC + b"\0"))
        self.assertEqual(int.from_bytes(got[0].data[164:168], "little"), pk.CODEC_H264)
        self.assertEqual([p.type for p in got[1:]].count(pk.FRAME_KEY), 3)
        self.assertEqual(got[1].type, pk.FRAME_KEY)
        with open(self.h264, "rb") as f:
            self.assertEqual(b"".join(p.data for p in got[1:]), f.read())
        self.assertEqual(set(c.callback.stream_ids), {stream_id})
        self.assertEqual(self.wait_event(server, "stream_end")["reason"], "end of packets")

    def test_negative_verdict_is_the_last_packet(self):
        server = self.start_server("--packets", self.h264, "--interval-ms", "0", "--loop")
        c = self.client(server, stop_after=3)
        c.open("realPlay", self.N.StreamNetInfo())
        end = self.wait_event(server, "stream_end")
        self.assertEqual((end["reason"], end["sent"]), ("verdict -1", 3))
        self.assertEqual(len(c.callback.packets), 3)

    def test_packet_file_with_pause_resume_and_stop(self):
        path = os.path.join(self.tmp, "numbered.pkts")
        sent = [pk.Packet(1, 1 if i % 5 == 0 else 2, 25, 1000 + 40 * i, bytes([i]) * (i + 1)) for i in range(20)]
        pk.write_packets(path, sent)
        self.assertEqual([vars_of(p) for p in pk.read_packets(path)], [vars_of(p) for p in sent])
        server = self.start_server("--packets", path, "--interval-ms", "20")
        c = self.client(server)
        _, stream_id, _ = c.open("recordPlay", self.N.StreamNetInfo(), self.N.RecordConditionInfo())
        self.assertTrue(c.callback.wait_for(3, 10))
        c.call("recordPause", stream_id)
        self.wait_event(server, "paused")
        paused_at = len(c.callback.packets)
        time.sleep(0.3)
        self.assertLessEqual(len(c.callback.packets), paused_at + 1)  # at most one already under way
        c.call("recordResume", stream_id)
        self.assertTrue(c.callback.wait_for(20, 10))
        self.assertEqual([vars_of(p) for p in c.callback.packets], [vars_of(p) for p in sent])
        self.assertEqual(c.call("recordStop", stream_id)[0], 0)

    def test_idle_callback_connection_survives_a_pause(self):
        path = os.path.join(self.tmp, "two.pkts")
        pk.write_packets(path, [pk.Packet(1, 1, 25, 0, b"a"), pk.Packet(1, 2, 25, 40, b"b")])
        server = self.start_server("--packets", path, "--interval-ms", "10", "--Ice.ACM.Timeout=1")
        communicator = ice_common.make_communicator(["--Ice.ACM.Timeout=1"], client=True)
        self.addCleanup(communicator.destroy)
        c = self.client(server, communicator)
        _, stream_id, _ = c.open("recordPlay", self.N.StreamNetInfo(), self.N.RecordConditionInfo())
        c.call("recordPause", stream_id)
        self.wait_event(server, "paused")
        time.sleep(3.5)  # three ACM periods without a call
        c.call("recordResume", stream_id)
        self.assertTrue(c.callback.wait_for(2, 10))
        self.assertEqual(self.wait_event(server, "stream_end")["reason"], "end of packets")


class RecordedDayStreams(PeerTest):
    """--day-ranges: a 1.2 s clip (key frames 10 apart) recorded over two ranges of one day."""

    DAY = "2024-01-15"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.h264 = h264_clip(os.path.join(cls.tmp, "day.h264"), "-frames:v", "30")
        cls.clip = pk.load_stream(cls.h264)[1:]

    def start_day(self, *args):
        return self.start_server("--packets", self.h264, "--day", self.DAY,
                                 "--day-ranges", "10:00:00-10:00:02,10:00:05-10:00:06", *args)

    def local_ms(self, clock):
        """The C library's local time of DAY clock, in ms (independent of the server's parsing)."""
        return int(datetime.datetime.strptime(self.DAY + " " + clock, "%Y-%m-%d %H:%M:%S").timestamp()) * 1000

    def condition(self, start, end):
        return ice_common.record_condition({"startTime": self.DAY + " " + start, "endTime": self.DAY + " " + end})

    def test_the_ranges_are_the_records_and_a_play_jumps_the_gap_from_a_key_frame(self):
        server = self.start_day("--interval-ms", "0")
        c = self.client(server)
        _, records, _ = c.call("queryRecord", self.N.StreamNetInfo(), self.condition("00:00:00", "23:59:59"))
        self.assertEqual([(r.startTime, r.endTime) for r in records],
                         [(self.DAY + " 10:00:00", self.DAY + " 10:00:02"), (self.DAY + " 10:00:05", self.DAY + " 10:00:06")])
        # From 10:00:01 (frame 25 of the first range, no key frame) to 10:00:05 (inclusive).
        c.open("recordPlay", self.N.StreamNetInfo(), self.condition("10:00:01", "10:00:05"))
        self.assertEqual(self.wait_event(server, "stream_end")["reason"], "end of packets")
        got = c.callback.packets[1:]
        first = self.local_ms("10:00:00")
        want = [first + 40 * j for j in range(20, 50)] + [self.local_ms("10:00:05")]
        self.assertEqual([p.timestamp for p in got], want)
        self.assertEqual([p.data for p in got], [self.clip[j % 30].data for j in range(20, 50)] + [self.clip[0].data])
        self.assertEqual((got[0].type, got[-1].type), (pk.FRAME_KEY, pk.FRAME_KEY))

    def test_a_time_in_a_gap_seeks_to_the_next_range(self):
        server = self.start_day("--interval-ms", "40")
        c = self.client(server)
        _, stream_id, _ = c.open("recordPlay", self.N.StreamNetInfo(), self.condition("10:00:00", "23:59:59"))
        c.call("recordPause", stream_id)
        self.wait_event(server, "paused")
        self.assertEqual(c.call("recordSetAbstime", stream_id, self.DAY + " 10:00:03")[0], 0)
        self.assertEqual(c.call("recordGetAbstime", stream_id)[1], self.DAY + " 10:00:05")
        c.call("recordResume", stream_id)
        self.assertEqual(self.wait_event(server, "stream_end")["reason"], "end of packets")
        self.assertEqual(c.callback.packets[-1].timestamp, self.local_ms("10:00:05") + 40 * 24)


class Answers(PeerTest):
    def test_query_record_answers_from_the_table(self):
        table = [
            {"startTime": "2024-01-01 00:00:00", "endTime": "2024-01-01 00:10:00", "fileName": "a", "fileSize": 1},
            {"startTime": "2024-01-01 01:00:00", "endTime": "2024-01-01 01:10:00", "fileName": "\u5f55\u50cf", "fileType": 2},
            {"startTime": "2024-01-02 00:00:00", "endTime": "2024-01-02 00:10:00", "fileName": "c"},
        ]
        path = os.path.join(self.tmp, "records.json")
        with open(path, "w") as f:
            json.dump(table, f)
        server = self.start_server("--records", path)
        c = self.client(server)
        cond = ice_common.record_condition({"startTime": "2024-01-01 00:05:00", "endTime": "2024-01-01 23:59:59"})
        result, records, error = c.call("queryRecord", self.N.StreamNetInfo(), cond)
        self.assertEqual((result, error.code), (0, 0))
        self.assertEqual([(r.fileName, r.fileType, r.fileSize) for r in records], [("a", 0, 1), ("\u5f55\u50cf", 2, 0)])
        _, everything, _ = c.call("queryRecord", self.N.StreamNetInfo(), self.N.RecordConditionInfo())
        self.assertEqual(len(everything), 3)

    def test_talkback_calls_are_recorded(self):
        saved = os.path.join(self.tmp, "talk-in.pkts")
        raw = os.path.join(self.tmp, "talk-out.g711")
        with open(raw, "wb") as f:
            f.write(bytes(range(200)) + bytes(120))  # two 160-byte frames
        server = self.start_server("--talkback-frames", raw, "--talkback-save", saved)
        c = self.client(server)
        self.assertEqual(c.call("queryStreamId", ice_common.stream_net_info({"channSn": "ch9"}), 0), (0, ["talk-ch9"]))
        self.assertEqual(c.call("queryStreamId", self.N.StreamNetInfo(), 0), (0, []))
        self.assertEqual(c.call("talkbackPlay", "talk-ch9"), 0)
        for i in range(3):
            self.assertEqual(c.call("inputFrame", "talk-ch9", 3, 0, 10, bytes([i]) * 160, 20 * i), (0, 160))
        first = c.call("outputFrame", "talk-ch9", 2, 0)
        self.assertEqual((first[0], first[1], len(first[4])), (1, 1, 160))
        self.assertEqual(c.call("outputFrame", "talk-ch9", 2, 1)[0], 1)
        self.assertEqual(c.call("outputFrame", "talk-ch9", 2, 2)[0], 0)  # no frame yet
        self.assertEqual(c.call("talkbackStop", "talk-ch9"), 0)
        self.wait_call(server, "talkbackStop")  # the server's lines come in call order
        self.assertEqual([x["args"]["data"]["len"] for x in self.calls(server, "inputFrame")], [160] * 3)
        server.stop()
        self.assertEqual([p.data for p in pk.read_packets(saved)], [bytes([i]) * 160 for i in range(3)])

    def test_an_echo_plays_back_what_its_own_talkback_heard(self):
        server = self.start_server("--talkback-echo")
        c = self.client(server)
        for talk in (1, 2):
            c.call("talkbackPlay", "talk-ch9")
            self.assertEqual(c.call("outputFrame", "talk-ch9", 2, 0)[0], 0)  # nothing heard yet
            c.call("inputFrame", "talk-ch9", 3, 0, 10, bytes([talk]) * 160, 0)
            self.assertEqual(c.call("outputFrame", "talk-ch9", 2, 0)[4], bytes([talk]) * 160)
            c.call("talkbackStop", "talk-ch9")

    def test_never_answering_operations_time_out_at_the_caller(self):
        server = self.start_server("--hang-ops", "realPlay")
        communicator = ice_common.make_communicator(["--Ice.Default.InvocationTimeout=300"], client=True)
        self.addCleanup(communicator.destroy)
        c = self.client(server, communicator)
        with self.assertRaises(Ice.InvocationTimeoutException):
            c.open("realPlay", self.N.StreamNetInfo())
        self.assertEqual(c.call("heartbeat", "", "ice371"), 0)

    def test_injected_failure_and_redacted_password(self):
        server = self.start_server("--fail", "realPlay=-5")
        c = self.client(server)
        result, stream_id, error = c.open("realPlay", ice_common.stream_net_info({"userPwd": "s3cret"}))
        self.assertEqual((result, stream_id, error.code, error.message), (-5, "", -5, "injected"))
        self.wait_call(server, "realPlay")
        self.assertEqual(self.calls(server, "realPlay")[0]["args"]["info"]["userPwd"], "***")
        self.assertNotIn("s3cret", "\n".join(server.lines))

    def test_non_loopback_host_is_refused(self):
        proc = subprocess.run([sys.executable, SERVER, "--host", "0.0.0.0"], capture_output=True, text=True, timeout=30)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("non-loopback", proc.stderr)


def vars_of(p):
    return (p.kind, p.type, p.rate, p.timestamp, p.data)


def main():
    global SLICE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--slice-dir", default=None)
    args, rest = parser.parse_known_args()
    SLICE_DIR = args.slice_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
