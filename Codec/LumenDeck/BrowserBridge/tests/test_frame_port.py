"""The frame port over real sockets: a Python reader parses every chunk and its 1024-byte
header, the sessions coming from the frame source double plug-in."""
import socket
import struct
import time
import unittest

import bridge_harness as h

HEADER = 1024
FRAME_HEAD = [("Access-Control-Allow-Credentials", "false"),
              ("Access-Control-Allow-Headers", "content-type"),
              ("Access-Control-Allow-Methods", "GET,POST"),
              ("Access-Control-Allow-Origin", "*"),
              ("Cache-Control", "no-cache"),
              ("Connection", "close"),
              ("Content-Type", "application/octet-stream"),
              ("Date", None),
              ("Server", "VO_ZarodEvezezEziroz"),
              ("Transfer-Encoding", "chunked")]


class FrameStream:
    """One GET on the frame port, read chunk by chunk."""

    def __init__(self, port, target, timeout=20):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target, port)).encode())
        self.reader = h.lib.SocketBuffer(self.sock)
        head = self.reader.read_through(b"\r\n\r\n")
        self.status, self.headers, _ = h.split_response(head)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def next_chunk(self):
        """(FrameChunk, its picture bytes), or None when the server closed the stream."""
        try:
            line = self.reader.read_through(b"\r\n")
        except EOFError:
            if self.reader.buf:
                raise AssertionError("stream cut inside a chunk-size line")
            return None
        text = line[:-2].decode()
        assert text == text.lower() and text, "chunk-size line %r" % line
        data = self.reader.read_exact(int(text, 16))
        assert self.reader.read_exact(2) == b"\r\n", "chunk not closed by CR LF"
        chunk = h.lib.FrameChunk(text, data)
        return chunk, chunk.picture


def expected_picture(seq, size):
    pic = bytes([seq & 0xff]) * size
    if size >= 8:
        pic = struct.pack("<q", seq) + pic[8:]
    return pic


class FramePort(h.BridgeCase):
    def stream(self, query, path="/lumendeck/real_frames"):
        return FrameStream(self.bridge.video_port, path + "?" + query)

    def check_chunk(self, chunk, picture, seq, width, height, picture_bytes, record=(0, 0)):
        line_size = int(chunk.size_line, 16)
        self.assertEqual(line_size, HEADER + picture_bytes)
        self.assertEqual(chunk.chunk_size, line_size)
        self.assertEqual(chunk.reserved4, 0)
        self.assertEqual(chunk.magic, b"ZQ-STREAM-FILE\0")
        self.assertEqual(chunk.vcodecid, 0)
        self.assertEqual((chunk.width, chunk.height), (width, height))
        self.assertEqual((chunk.record_length, chunk.record_pos), record)
        self.assertTrue(chunk.header_rest_is_zero())
        self.assertEqual(len(picture), picture_bytes)
        self.assertTrue(picture == expected_picture(seq, picture_bytes), "picture %d content" % seq)

    def test_head_and_a_live_session_to_its_end(self):
        with self.stream("sessid=live:frames=3&width=64&height=32") as s:
            self.assertEqual(s.status, "HTTP/1.1 200 OK")
            self.assertEqual([n for n, _ in s.headers], [n for n, _ in FRAME_HEAD])
            for (n, v), (_, want) in zip(s.headers, FRAME_HEAD):
                if want is None:
                    self.assertTrue(h.date_is_now(v))
                else:
                    self.assertEqual(v, want)
            for seq in (1, 2, 3):
                fields, picture = s.next_chunk()
                self.check_chunk(fields, picture, seq, 64, 32, 64 * 32 * 3 // 2)
            # The session is gone: the connection closes, with no closing zero chunk.
            self.assertIsNone(s.next_chunk())

    def test_sizes_asked_for_are_clamped(self):
        cases = [
            ("width=1921&height=1081", 1920, 1080, 0),
            ("width=5000&height=4001", 4000, 4000, 0),
            ("width=0&height=0", 16, 8, 0),
            ("", 16, 8, 0),
            ("width=-5&height=-99999999999", 16, 8, 0),
            ("width=abc&height=x", 16, 8, 0),
            ("width=99999999999&height=7", 4000, 4, 0),
            ("width=7&height=3", 0, 0, 0),
            ("width=704&height=576&frame_type=1", 704, 576, 1),
            ("width=100&height=50&frame_type=8", 96, 48, 8),
        ]
        # Each session id names its own session: give every case a distinct one.
        for i, (q, w, hgt, ft) in enumerate(cases):
            with self.subTest(query=q):
                sessid = "live:frames=2,length=%d" % (i + 1)
                with self.stream("sessid=%s&%s" % (sessid, q)) as s:
                    size = w * hgt * 4 if ft else w * hgt * 3 // 2
                    for seq in (1, 2):
                        fields, picture = s.next_chunk()
                        self.check_chunk(fields, picture, seq, w, hgt, size)
                    self.assertIsNone(s.next_chunk())

    def test_recorded_session_carries_length_and_position_of_each_chunk(self):
        with self.stream("sessid=rec:frames=3,length=600&width=32&height=16") as s:
            for seq in (1, 2, 3):
                fields, picture = s.next_chunk()
                self.check_chunk(fields, picture, seq, 32, 16, 32 * 16 * 3 // 2, record=(600, seq * 10))
            self.assertIsNone(s.next_chunk())

    def test_session_that_grows_gets_a_larger_buffer(self):
        with self.stream("sessid=live:frames=4,grow=2&width=64&height=32&frame_type=1") as s:
            for seq, (w, hgt) in zip((1, 2, 3, 4), [(64, 32), (64, 32), (128, 64), (128, 64)]):
                fields, picture = s.next_chunk()
                self.check_chunk(fields, picture, seq, w, hgt, w * hgt * 4)
            self.assertIsNone(s.next_chunk())

    def test_session_beyond_the_largest_picture_ends_cleanly(self):
        with self.stream("sessid=live:huge=1&width=64&height=32") as s:
            fields, picture = s.next_chunk()
            self.check_chunk(fields, picture, 1, 64, 32, 64 * 32 * 3 // 2)
            self.assertIsNone(s.next_chunk())
        self.assertTrue(self.bridge.wait_log("frame size 100000x100000 out of range, stream ended."))

    def test_unknown_sessions_get_404_before_any_stream(self):
        # Query values are taken as written: an escaped id is another id.
        for q in ["sessid=nope", "sessid=", "", "sessid=live%3Aframes%3D1", "x=1&sessid", "%zz"]:
            with self.subTest(query=q):
                with self.stream(q) as s:
                    self.assertEqual(s.status, "HTTP/1.1 404 Not Found")
                    headers = dict(s.headers)
                    self.assertEqual(headers.get("Content-Length"), "0")
                    self.assertEqual(headers.get("Connection"), "close")
                    self.assertNotIn("Transfer-Encoding", headers)
                    self.assertIsNone(s.next_chunk())
        self.assertTrue(self.bridge.wait_log("frame request for unknown session (404)"))
        # A session that ends while it streams still ends its stream as before.
        with self.stream("sessid=live:frames=1,length=404&width=16&height=8") as s:
            self.assertIsNotNone(s.next_chunk())
            self.assertIsNone(s.next_chunk())
        self.assertTrue(self.bridge.wait_log("AVPLAYER::instance()->real_frame(sessid) fail."))

    def test_any_path_serves_frames(self):
        with self.stream("sessid=live:frames=1&width=16&height=8", path="/other/path") as s:
            fields, picture = s.next_chunk()
            self.check_chunk(fields, picture, 1, 16, 8, 16 * 8 * 3 // 2)

    def test_a_page_that_leaves_an_idle_session_ends_its_stream(self):
        with self.stream("sessid=live:idle=1&width=16&height=8"):
            pass
        self.assertTrue(self.bridge.wait_log("frame stream ended: the page went away."))

    def test_a_page_that_stops_reading_is_dropped_after_the_send_limit(self):
        start = time.time()
        s = self.stream("sessid=live:fps=0&width=1920&height=1080&frame_type=1")
        try:
            s.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self.assertTrue(self.bridge.wait_log("AVPLAYER::instance()->get_frame() => send_n fail.", timeout=30))
            self.assertLess(time.time() - start, 30)
        finally:
            s.close()
        self.assertTrue(self.bridge.alive())


class FrameMemoryBudget(unittest.TestCase):
    """[LIMIT] frame_memory_mb bounds the buffers of all readers together."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = h.Bridge(ini={"LIMIT": {"frame_memory_mb": "16"}})
        cls.bridge.start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def reader(self, n):
        # 1600 x 1200 BGRA: 7.68 MB a reader, so two fit in 16 MiB and a third does not.
        return FrameStream(self.bridge.video_port,
                           "/lumendeck/real_frames?sessid=live:idle=1,length=%d&width=1600&height=1200&frame_type=1"
                           % n)

    def refused(self, n):
        s = self.reader(n)
        try:
            body = h.read_until_close(s.sock, 10)
            return s.status, dict(s.headers), s.reader.buf + body
        finally:
            s.close()

    def test_a_reader_beyond_the_budget_is_refused_and_room_comes_back(self):
        first, second = self.reader(1), self.reader(2)
        try:
            self.assertEqual((first.status, second.status), ("HTTP/1.1 200 OK", "HTTP/1.1 200 OK"))
            status, headers, body = self.refused(3)
            self.assertEqual(status, "HTTP/1.1 503 Service Unavailable")
            self.assertEqual(headers.get("Connection"), "close")
            self.assertEqual(body, b"frame memory budget used up\n")
            self.assertTrue(self.bridge.wait_log("frame reader of 1600x1200 (frame_type 1) refused"))
            # A small reader still fits.
            with self.stream_small() as s:
                self.assertEqual(s.status, "HTTP/1.1 200 OK")
                self.assertIsNotNone(s.next_chunk())
        finally:
            first.close()
        # The first reader's share goes back once its connection has ended.
        deadline = time.time() + 10
        while time.time() < deadline:
            again = self.reader(4)
            if again.status == "HTTP/1.1 200 OK":
                break
            again.close()
            time.sleep(0.1)
        try:
            self.assertEqual(again.status, "HTTP/1.1 200 OK")
        finally:
            again.close()
            second.close()
        self.assertTrue(self.bridge.alive())

    def stream_small(self):
        return FrameStream(self.bridge.video_port, "/lumendeck/real_frames?sessid=live:frames=1&width=64&height=32")


if __name__ == "__main__":
    h.take_args()
    unittest.main()
