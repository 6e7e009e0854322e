"""Broken, oversized, slow and binary requests on the command port: each gets its bounded
answer (or a closed connection), and the service goes on serving."""
import socket
import threading
import time
import unittest

import bridge_harness as h
from test_command_port import OTHER_METHOD, VERSION_BODY, PARAMETER_FAIL_BODY

FOUND = h.command_head(body_len=len(VERSION_BODY))
BAD_REQUEST = "HTTP/1.1 400 Bad Request"
TOO_LARGE = "HTTP/1.1 431 Request Header Fields Too Large"


def check_refusal(test, raw, status):
    """An answer without a body that says the connection ends."""
    got_status, headers, body = h.split_response(raw)
    test.assertEqual(got_status, status)
    values = dict(headers)
    test.assertEqual(values.get("Connection"), "close")
    test.assertEqual(values.get("Content-Length"), "0")
    test.assertNotIn("Transfer-Encoding", values)
    test.assertEqual(body, b"")


def connect(port, timeout=20):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def closed_without_reply(test, port, raw, timeout=20):
    with connect(port, timeout) as s:
        s.sendall(raw)
        try:
            data = s.recv(65536)
        except ConnectionResetError:
            data = b""
        test.assertEqual(data, b"")


class MalformedHeads(h.BridgeCase):
    def tearDown(self):
        # Whatever the request, the service still answers the next one.
        self.assertTrue(self.bridge.alive())
        h.check_response(self, self.bridge.post("/lumendeck/version", b"{}"), FOUND, VERSION_BODY)

    def test_heads_that_cannot_be_parsed_get_400_or_431(self):
        cases = {
            "4096 bytes and more": (b"GET / HTTP/1.1\r\nX-Pad: " + b"a" * 5000 + b"\r\n\r\n", TOO_LARGE),
            "12288 bytes without an end": (b"GET / HTTP/1.1\r\nX-Pad: " + b"a" * (12288 - 23), TOO_LARGE),
            "binary": (b"\x00\xff\x10\x80" * 64 + b"\r\n\r\n", BAD_REQUEST),
            "no target": (b"GET\r\n\r\n", BAD_REQUEST),
            "a request line of one blank": (b"GET /\r\n\r\n", BAD_REQUEST),
            "cut short by the client": (b"POST /lumendeck/version HTTP/1.1\r\nHost: x", BAD_REQUEST),
        }
        for port in (self.bridge.command_port, self.bridge.video_port):
            for name, (raw, status) in cases.items():
                with self.subTest(name, port=port):
                    with connect(port) as s:
                        s.sendall(raw)
                        s.shutdown(socket.SHUT_WR)
                        data = h.read_until_close(s, 15)
                    check_refusal(self, data, status)

    def test_a_head_beyond_the_limit_is_cut_off(self):
        # The server stops reading at 12288 bytes, answers 431 and closes; what the client sent
        # beyond that may turn the close into a reset that swallows the answer. Either way the
        # connection ends at once (a hang times out here) and the service answers the next
        # command.
        with connect(self.bridge.command_port) as s:
            try:
                s.sendall(b"GET / HTTP/1.1\r\nX-Pad: " + b"a" * 40000)
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed while the client was still sending
            data = h.read_until_close(s, 15)
        if data:
            check_refusal(self, data, TOO_LARGE)
        h.check_response(self, self.bridge.post("/lumendeck/version", b"{}"), FOUND, VERSION_BODY)

    def test_refused_bodies_close_the_connection_without_reply(self):
        port = self.bridge.command_port
        for cl in ["-1", "-99999999999", "16001", "99999999999", "2147483648"]:
            with self.subTest(content_length=cl):
                closed_without_reply(self, port, b"POST /lumendeck/version HTTP/1.1\r\nContent-Length: %s\r\n\r\n"
                                     % cl.encode())
        self.assertTrue(self.bridge.wait_log("if (cl < 0 || cl > 16 * 1000) fai."))

    def test_body_limits(self):
        body = b"{}" + b" " * 15998
        h.check_response(self, self.bridge.post("/lumendeck/version", body), FOUND, VERSION_BODY)
        # A Content-Length that is no number reads as 0: the body is not read.
        raw = self.bridge.post("/lumendeck/version", b"", {"Content-Length": "abc"})
        h.check_response(self, raw, h.command_head(body_len=len(PARAMETER_FAIL_BODY)), PARAMETER_FAIL_BODY)

    def test_slow_and_silent_clients_are_bounded(self):
        port = self.bridge.command_port

        def silent(_):
            start = time.time()
            with connect(port) as s:
                data = h.read_until_close(s, 20)
            return time.time() - start, data

        def dribbling(_):
            # One byte a second, never ending the head: the whole head may take 10 s.
            start = time.time()
            with connect(port) as s:
                stop = threading.Event()

                def feed():
                    s.sendall(b"GET / HTTP/1.1\r\n")
                    while not stop.wait(1.0):
                        try:
                            s.sendall(b"x")
                        except OSError:
                            return
                t = threading.Thread(target=feed)
                t.start()
                try:
                    data = s.recv(65536)
                except ConnectionResetError:
                    data = b""
                stop.set()
                t.join()
            return time.time() - start, data

        def short_body(_):
            start = time.time()
            with connect(port) as s:
                s.sendall(b"POST /lumendeck/version HTTP/1.1\r\nContent-Length: 10\r\n\r\n{} ")
                try:
                    data = s.recv(65536)
                except ConnectionResetError:
                    data = b""
            return time.time() - start, data

        results = h.parallel(lambda f: f(None), [silent, dribbling, short_body], threads=3)
        (t_silent, d_silent), (t_drip, d_drip), (t_short, d_short) = results
        # Silent: the head reader gives up after 5 s and the empty head gets 400.
        self.assertGreater(t_silent, 4)
        self.assertLess(t_silent, 12)
        check_refusal(self, d_silent, BAD_REQUEST)
        # Dribbling: cut off by the 10 s limit for a whole head (not 5 s per byte).
        self.assertGreater(t_drip, 8)
        self.assertLess(t_drip, 16)
        self.assertTrue(d_drip.startswith(b"HTTP/1.1 400 Bad Request\r\n"), d_drip[:100])
        # A body shorter than announced: no reply after 5 s.
        self.assertGreater(t_short, 4)
        self.assertLess(t_short, 12)
        self.assertEqual(d_short, b"")
        self.assertTrue(self.bridge.wait_log("peer->recv_n(len:10 ret:3) fail."))

    def test_connections_closed_at_once_and_half_closed(self):
        port = self.bridge.command_port
        for _ in range(50):
            connect(port).close()
        with connect(port) as s:
            s.sendall(b"POST /lumendeck/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
            s.shutdown(socket.SHUT_WR)
            h.check_response(self, h.read_until_close(s, 15), FOUND, VERSION_BODY)
        # Two requests on one connection: one whole answer that says "Connection: close",
        # then the connection closes (the second request is read and dropped, so no reset
        # swallows the answer).
        raw = (b"POST /lumendeck/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"
               b"POST /lumendeck/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
        for _ in range(20):
            with connect(port) as s:
                s.sendall(raw)
                time.sleep(0.01)
                data = h.read_until_close(s, 15)
            h.check_response(self, data, FOUND, VERSION_BODY)


if __name__ == "__main__":
    h.take_args()
    unittest.main()
