#!/usr/bin/python3
"""SourceProcessHost driven as its parent drives it, from an independent Python Ice client.

  test_source_process_host.py --program <stage>/private/Codec/Test/SourceProcessHost \
                              --peers <src>/tests/peers [unittest options, e.g. StartUp]

Needs ffmpeg (test media) and the GStreamer RTSP server of tests/peers.
"""

import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
Ice = ice_common = child_parent = packets = None
MEDIA = {}  # "dir", "rtsp" (PeerProcess), "url"

EXIT_LINE = "StreamProcess check timeout,then exit !"
LOCAL_CASCADE = "cascade://127.0.0.1:0:20007:0"


def setUpModule():
    MEDIA["dir"] = tempfile.mkdtemp(prefix="source_process_host_")
    media = os.path.join(MEDIA["dir"], "live.h264")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                    "-t", "30", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264", media],
                   check=True)
    MEDIA["rtsp"] = ice_common.PeerProcess(["/usr/bin/python3", os.path.join(ARGS.peers, "rtsp_server.py"),
                                            "--port", "0", "--stream", "live=h264:" + media], timeout=30)
    MEDIA["url"] = "rtsp://127.0.0.1:%d/live" % MEDIA["rtsp"].port


def tearDownModule():
    if MEDIA.get("rtsp"):
        MEDIA["rtsp"].stop()
    shutil.rmtree(MEDIA["dir"], ignore_errors=True)


def rtsp_info(url=None):
    return ice_common.stream_net_info({"protocol": 20002, "url": url or MEDIA["url"], "channSn": "live-1",
                                       "userName": "viewer", "userPwd": "not-logged", "cascadeUrl": LOCAL_CASCADE})


class ChildCase(unittest.TestCase):
    def setUp(self):
        self.children = []
        self.communicator = ice_common.make_communicator(client=True)

    def tearDown(self):
        self.communicator.destroy()
        for child in self.children:
            child.stop()

    def start_child(self, args=None, port=None):
        child = child_parent.StreamProcess(ARGS.program, port=port, args=args)
        self.children.append(child)
        return child

    def ready_child(self):
        child = self.start_child()
        self.assertEqual(0, child.wait_ready(self.communicator))
        return child

    def assertEndsItself(self, child, within, code=0):
        rc = child.wait_exit(within)
        self.assertIsNotNone(rc, "child still running after %.1f s\n%s" % (within, child.output()[-2000:]))
        self.assertEqual(code, rc, child.output()[-2000:])


class StartUp(ChildCase):
    def test_bad_command_lines_end_at_once_with_an_error(self):
        for args in ([], ["abc"], ["-1"], ["0"], ["70000"], ["12ab"], [" 4000"]):
            child = self.start_child(args=args)
            start = time.monotonic()
            self.assertEndsItself(child, 10, code=2)
            self.assertLess(time.monotonic() - start, 10)
            self.assertIn("Usage: process.exe [port]", child.output(), args)

    def test_taken_port_ends_at_once_with_an_error(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            child = self.start_child(port=holder.getsockname()[1])
            self.assertEndsItself(child, 10, code=3)
        self.assertIn("Address already in use", child.output())

    def test_serves_loopback_only(self):
        child = self.ready_child()
        self.assertEqual(["127.0.0.1"], child_parent.listening_addresses(child.port))

    def test_ready_child_maps_neither_opencv_portaudio_nor_capture_devices(self):
        # These trees of libraries cost a child most of its start and memory, and no child uses
        # them: OpenCV (JPEG, overlay) and PortAudio load on first use, capture devices are not
        # registered.
        child = self.ready_child()
        with open("/proc/%d/maps" % child.proc.pid) as f:
            mapped = {line.split()[-1].rsplit("/", 1)[-1] for line in f if "/" in line}
        self.assertIn("MediaPipeline.so", mapped)
        for prefix in ("libopencv_core", "libopencv_imgproc", "libopencv_imgcodecs", "libgdal", "libportaudio",
                       "libasound", "libjack", "libavdevice", "libavfilter", "MediaPipelineOpenCv"):
            self.assertEqual([], [m for m in mapped if m.startswith(prefix)], prefix)

    def test_nobody_calls_and_it_ends_itself(self):
        child = self.start_child()
        self.assertEqual(0, child.wait_ready(self.communicator))
        prx = ice_common.session_proxy(self.communicator, "127.0.0.1", child.port)
        self.assertEqual(0, prx.addStreamCallback("parent-1", Ice.Identity("x", "callback")))
        self.assertEndsItself(child, 12)
        elapsed = time.monotonic() - child.started
        self.assertGreater(elapsed, 6.5)
        self.assertTrue(child.wait_output(EXIT_LINE, 2), "the last log line is flushed before the end")


class LivePlay(ChildCase):
    def test_rtsp_stream_comes_back_in_order_and_stop_ends_the_child(self):
        child = self.ready_child()
        client = child.client(self.communicator)
        result, stream_id, error = client.open("realPlay", rtsp_info())
        self.assertEqual(0, result)
        self.assertEqual("", stream_id)
        self.assertEqual((0, ""), (error.code, error.message))
        self.assertTrue(client.callback.wait_for(40, timeout=20), "packets from the RTSP source")
        with client.callback.cond:
            got = list(client.callback.packets)
            ids = list(client.callback.stream_ids)
        header = got[0]
        self.assertEqual(256, len(header.data))
        self.assertEqual(packets.STREAM_MAGIC, header.data[:14])
        self.assertEqual(27, struct.unpack_from("<i", header.data, 164)[0])
        self.assertEqual(1, got[1].type, "the first frame is a key frame")
        for p in got:
            self.assertEqual(1, p.kind)
        for p in got[1:]:
            self.assertIn(p.type, (1, 2))
            self.assertTrue(p.data.startswith((b"\x00\x00\x00\x01", b"\x00\x00\x01")))
        stamps = [p.timestamp for p in got[1:]]
        self.assertEqual(sorted(set(stamps)), stamps, "live timestamps strictly increase")
        self.assertEqual({""}, set(ids))

        # One child serves one opening call.
        again = child.client(self.communicator)
        self.assertEqual(-1, again.open("realPlay", rtsp_info())[0])
        self.assertEqual(0, client.call("heartbeat", "", "ice371"))

        self.assertEqual(0, client.call("realStop", stream_id)[0])
        start = time.monotonic()
        self.assertEndsItself(child, 5)
        self.assertLess(time.monotonic() - start, 3)
        self.assertTrue(child.wait_output(EXIT_LINE, 2))
        self.assertNotIn("not-logged", child.output())

    def test_unreachable_source_fails_and_the_error_is_readable(self):
        child = self.ready_child()
        client = child.client(self.communicator)
        url = "rtsp://127.0.0.1:%d/none" % child_parent.free_port()
        self.assertLess(client.open("realPlay", rtsp_info(url))[0], 0)
        result, error = client.call("getLastError", "")
        self.assertIsInstance(result, int)
        self.assertEqual(0, client.call("heartbeat", "", "ice371"))

    def test_record_query_is_answered_once_then_the_child_ends(self):
        child = self.ready_child()
        client = child.client(self.communicator)
        result, records, error = client.call("queryRecord", rtsp_info(), ice_common.record_condition())
        self.assertIsInstance(result, int)
        self.assertEqual([], list(records))
        self.assertEndsItself(child, 3)


class Watchdog(ChildCase):
    def test_parent_that_stops_answering(self):
        child = self.ready_child()
        hold = threading.Event()
        answered = []

        def on_packet(stream_id, p):
            if len(answered) >= 10:
                hold.wait(30)  # never answers again
            else:
                answered.append(time.monotonic())

        client = child.client(self.communicator, on_packet=on_packet)
        self.assertEqual(0, client.open("realPlay", rtsp_info())[0])
        self.assertEndsItself(child, 15)
        silence = time.monotonic() - answered[-1]
        hold.set()
        self.assertGreater(silence, 6.5)
        self.assertLess(silence, 11)
        self.assertTrue(child.wait_output(EXIT_LINE, 2))

    def test_parent_killed(self):
        child = self.ready_child()
        info = '{"protocol": 20002, "url": "%s", "cascadeUrl": "%s"}' % (MEDIA["url"], LOCAL_CASCADE)
        # The parent is a process of its own here, so that it can die with SIGKILL.
        parent = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ARGS.peers, "video_client.py"), "--port", str(child.port),
             "--op", "realPlay", "--info", info, "--packets", "100000", "--timeout", "60"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True)
        try:
            packets_seen = 0
            for line in parent.stdout:
                if line.startswith("PACKET"):
                    packets_seen += 1
                    if packets_seen >= 10:
                        break
            self.assertGreaterEqual(packets_seen, 10)
            parent.send_signal(signal.SIGKILL)
            parent.wait()
            killed = time.monotonic()
            self.assertEndsItself(child, 5)
            self.assertLess(time.monotonic() - killed, 4)
        finally:
            if parent.poll() is None:
                parent.kill()
                parent.wait()
            parent.stdout.close()

    def test_parent_that_never_registers_its_servant(self):
        child = self.ready_child()
        prx = ice_common.session_proxy(self.communicator, "127.0.0.1", child.port)
        adapter = self.communicator.createObjectAdapter("")
        prx.ice_getConnection().setAdapter(adapter)
        adapter.activate()
        result, stream_id, error = prx.realPlay(rtsp_info(), Ice.Identity("nobody-home", "callback"))
        self.assertEqual(0, result)
        self.assertEndsItself(child, 10)
        self.assertIn("StreamCallbackPrx::realdata() fail.", child.output())

    def test_parent_refusing_the_first_packet(self):
        child = self.ready_child()
        client = child.client(self.communicator, stop_after=1)
        self.assertEqual(0, client.open("realPlay", rtsp_info())[0])
        self.assertTrue(client.callback.wait_for(1, timeout=15))
        self.assertEndsItself(child, 5)
        self.assertEqual(1, len(client.callback.packets))


def main():
    global ARGS, Ice, ice_common, child_parent, packets
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--peers", required=True)
    ARGS, rest = parser.parse_known_args()
    sys.path.insert(0, ARGS.peers)
    import Ice as _Ice
    import ice_common as _ice_common
    import child_parent as _child_parent
    import packets as _packets
    Ice, ice_common, child_parent, packets = _Ice, _ice_common, _child_parent, _packets
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
