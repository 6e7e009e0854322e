#!/usr/bin/python3
"""Cross-language check of module N: the Python peer client, built only from Slice/prx, talks
to slice_test_server, a C++ server built on slice.so and the record converters.

  cross_language_test.py --server PATH [--slice-dir DIR]
"""

import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peers"))

import ice_common  # noqa: E402
import video_client  # noqa: E402

SERVER = None
SLICE_DIR = None

# StreamNetInfo members, their StreamOpenParam twins (in order) and distinct values; strings
# carry non-ASCII text (UTF-8 on the wire, as Python sends it).
REQUEST = [
    ("reservedInt1", "reserved_int1", 11),
    ("protocol", "protocol", 20006),
    ("reservedInt2", "reserved_int3", -13),
    ("reservedInt3", "reserved_int4", 2147483647),
    ("ipaddr", "ipaddr", "127.0.0.1"),
    ("reservedStr1", "reserved_str6", "r\u00e9serv\u00e9-6"),
    ("port", "port", 39924),
    ("channel", "channel", 7),
    ("stream", "stream", 1),
    ("reservedInt4", "reserved_int10", -2147483648),
    ("reservedInt5", "reserved_int11", 111),
    ("reservedStr2", "reserved_str12", "twelve"),
    ("channSn", "chann_sn", "\u6444\u50cf\u5934-13"),
    ("userName", "user_name", "\u7528\u6237"),
    ("userPwd", "user_pwd", "pw-\u00ff-15"),
    ("url", "url", "rtsp://127.0.0.1/\u89c6\u9891?a=1&b=2"),
    ("reservedStr3", "reserved_str17", "seventeen \U0001F3A5"),
    ("cascadeUrl", "cascade", "cascade://127.0.0.1:0:20007:0"),
]


def expected_line(twin, value):
    if isinstance(value, int):
        return "%s=%d" % (twin, value)
    return "%s=%s" % (twin, value.encode("utf-8").hex())


class CrossLanguage(unittest.TestCase):
    extra_server_args = []

    @classmethod
    def setUpClass(cls):
        cls.N = ice_common.load_slice(SLICE_DIR)
        cls.server = ice_common.PeerProcess([SERVER, "--exit-after-s", "100"] + cls.extra_server_args)
        cls.communicator = ice_common.make_communicator(cls.extra_client_args(), client=True)

    @classmethod
    def extra_client_args(cls):
        return []

    @classmethod
    def tearDownClass(cls):
        cls.communicator.destroy()
        cls.server.stop()

    def client(self, **kw):
        c = video_client.VideoClient(self.communicator, "127.0.0.1", self.server.port, **kw)
        self.addCleanup(c.close)
        return c


class WireContract(CrossLanguage):
    def test_every_member_of_the_request_arrives_in_its_position(self):
        info = ice_common.stream_net_info({member: value for member, _, value in REQUEST})
        result, lines = self.client().call("queryStreamId", info, 0)
        self.assertEqual(result, 0)
        self.assertEqual(lines, [expected_line(twin, value) for _, twin, value in REQUEST])

    def test_a_default_request_arrives_as_zeros_and_empty_strings(self):
        result, lines = self.client().call("queryStreamId", self.N.StreamNetInfo(), 0)
        self.assertEqual(lines, [expected_line(twin, 0 if isinstance(v, int) else "") for _, twin, v in REQUEST])

    def test_bytes_from_the_cpp_side_arrive_unchanged(self):
        for text in ("\u9519\u8bef: \u8bbe\u5907\u79bb\u7ebf", "plain", "\u00e9\u00e8\U0001F4F9"):
            result, error = self.client().call("getLastError", text.encode("utf-8").hex())
            self.assertEqual((result, error.code, error.message), (0, 0, text))

    def test_condition_members_come_back_through_the_record_list(self):
        cond = ice_common.record_condition({
            "startTime": "2024-05-06 07:08:09", "endTime": "2024-05-06 08:09:10", "reservedStr1": "\u5f55\u50cf",
            "reservedInt1": 41, "reservedInt2": -42, "recType": 6, "reservedStr2": "r7", "reservedStr3": "r8"})
        info = ice_common.stream_net_info({"port": 8000, "channSn": "sn-\u4e00"})
        result, records, error = self.client().call("queryRecord", info, cond)
        self.assertEqual((result, error.code), (0, 0))
        self.assertEqual(len(records), 2)
        first, second = records
        self.assertEqual((first.startTime, first.endTime, first.fileName), (cond.startTime, cond.endTime, "\u5f55\u50cf"))
        self.assertEqual((first.fileType, first.fileSize, first.reservedInt1, first.reservedInt2), (6, 41, -42, 8000))
        self.assertEqual((second.startTime, second.endTime, second.fileName), ("r7", "r8", "sn-\u4e00"))
        self.assertEqual((second.fileType, second.fileSize, second.reservedInt1, second.reservedInt2), (0, 0, 0, 0))

    def test_an_empty_record_list_is_a_valid_reply(self):
        result, records, error = self.client().call("queryRecord", self.N.StreamNetInfo(), self.N.RecordConditionInfo())
        self.assertEqual((result, records, error.code, error.message), (0, [], 0, ""))

    def test_unfilled_out_parameters_arrive_as_zero(self):
        c = self.client()
        self.assertEqual(c.call("recordGetLength", "x")[:2], (0, 0))
        self.assertEqual(c.call("downloadProgress", "x", 0)[:2], (0, 0))
        self.assertEqual(c.call("outputFrame", "x", 2, 5), (0, 0, 0, 0, b"", 0, 0))
        result, error = c.call("recordPause", "x")
        self.assertEqual((result, error.code, error.message), (0, 0, ""))
        self.assertEqual(c.call("inputFrame", "x", 3, 0, 10, bytes(range(200)), 123), (0, 200))

    def test_packets_come_back_over_the_callers_connection(self):
        c = self.client()
        result, stream_id, error = c.open("realPlay", ice_common.stream_net_info({"channSn": "cam"}))
        self.assertEqual((result, stream_id, error.code), (0, "echo-" + b"cam".hex(), 0))
        self.assertTrue(c.callback.wait_for(3, 10), "packets did not arrive")
        header, frame, small = c.callback.packets[:3]
        self.assertEqual(set(c.callback.stream_ids), {stream_id})
        self.assertEqual(len(header.data), 256)
        self.assertTrue(header.data.startswith(b"ZQ-STREAM-FILE\0"))
        self.assertEqual(int.from_bytes(header.data[164:168], "little"), 27)
        self.assertEqual((frame.kind, frame.rate, frame.type, frame.timestamp, frame.data), (1, 25, 1, 1000, bytes(range(256))))
        self.assertEqual((small.type, small.timestamp, small.data), (2, 1040, b"\xee" * 3))


class IdleCallbackConnection(CrossLanguage):
    """With ACM at 1 s, an idle bidirectional connection must still carry packets after 3 s."""
    extra_server_args = ["--Ice.ACM.Timeout=1"]

    @classmethod
    def extra_client_args(cls):
        return ["--Ice.ACM.Timeout=1"]

    def test_callback_connection_survives_a_pause(self):
        c = self.client()
        result, stream_id, _ = c.open("realPlay", self.N.StreamNetInfo())
        self.assertTrue(c.callback.wait_for(3, 10))
        time.sleep(3.5)  # paused playback: no traffic at all
        result, error = c.call("recordResume", stream_id)  # the server pushes one packet back
        self.assertEqual((result, error.code, error.message), (0, 0, ""))
        self.assertEqual(c.callback.packets[3].data, b"\x5a" * 5)

    def test_a_negative_verdict_reaches_the_sender(self):
        c = self.client(stop_after=4)
        result, stream_id, _ = c.open("realPlay", self.N.StreamNetInfo())
        self.assertTrue(c.callback.wait_for(3, 10))
        result, error = c.call("recordResume", stream_id)
        self.assertEqual((result, error.code), (-1, -1))


def main():
    global SERVER, SLICE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--slice-dir", default=None)
    args, rest = parser.parse_known_args()
    SERVER, SLICE_DIR = args.server, args.slice_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
