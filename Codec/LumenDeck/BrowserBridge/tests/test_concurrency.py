"""Many connections at once: commands keep being answered exactly while frame streams run,
and the connection limit refuses only what is beyond it."""
import select
import socket
import threading
import time
import unittest

import bridge_harness as h
from test_command_port import VERSION_BODY
from test_frame_port import FrameStream

FOUND = h.command_head(body_len=len(VERSION_BODY))


class Concurrency(unittest.TestCase):
    def test_hundred_connections_at_once_while_frames_stream(self):
        with h.Bridge() as b:
            stop = threading.Event()
            arrivals = []
            failures = []

            def watch_frames():
                try:
                    with FrameStream(b.video_port, "/lumendeck/real_frames?sessid=live:fps=25&width=320&height=240") as s:
                        last = 0
                        while not stop.is_set():
                            fields, picture = s.next_chunk()
                            seq = int.from_bytes(picture[:8], "little")
                            if seq != last + 1:
                                failures.append("frame %d after %d" % (seq, last))
                            last = seq
                            arrivals.append(time.time())
                except Exception as e:  # reported below
                    failures.append(repr(e))

            watcher = threading.Thread(target=watch_frames)
            watcher.start()
            time.sleep(0.5)

            burst = threading.Barrier(100)

            def one(_):
                burst.wait(timeout=30)
                return b.post("/lumendeck/version", b"{}")

            started = time.time()
            for _ in range(3):
                replies = h.parallel(one, list(range(100)), threads=100)
                for raw in replies:
                    h.check_response(self, raw, FOUND, VERSION_BODY)
            ended = time.time()
            time.sleep(0.5)
            stop.set()
            watcher.join(timeout=30)

            self.assertEqual(failures, [])
            during = [t for t in arrivals if started <= t <= ended + 0.5]
            self.assertGreater(len(during), 0, "no frame arrived during the bursts")
            gaps = [b2 - a for a, b2 in zip(arrivals, arrivals[1:])]
            self.assertLess(max(gaps), 3.0, "the frame stream stalled")
            self.assertTrue(b.alive())

    def test_many_frame_streams_and_commands_together(self):
        with h.Bridge() as b:
            def stream(i):
                with FrameStream(b.video_port, "/x?sessid=live:frames=20,length=%d&width=64&height=32" % i) as s:
                    n = 0
                    while s.next_chunk() is not None:
                        n += 1
                    return n

            def command(_):
                return b.post("/lumendeck/version", b"{}")

            counts = []
            t = threading.Thread(target=lambda: counts.extend(h.parallel(stream, list(range(20)), threads=20)))
            t.start()
            for raw in h.parallel(command, list(range(200)), threads=50):
                h.check_response(self, raw, FOUND, VERSION_BODY)
            t.join(timeout=60)
            self.assertEqual(counts, [20] * 20)

    def test_connections_beyond_the_limit_are_closed_and_the_rest_served(self):
        with h.Bridge(ini={"LISTEN": {"max_connections": "5"}}) as b:
            # The start-up probe's connection must be over before the places are counted.
            self.assertTrue(b.wait_log("Request:"))
            time.sleep(0.3)
            # Six silent connections: five take every place (each is held for up to 5 s),
            # the one beyond the limit is closed at once.
            conns = [socket.create_connection(("127.0.0.1", b.command_port), timeout=20) for _ in range(6)]
            closed = []
            deadline = time.time() + 3
            pending = list(conns)
            while pending and time.time() < deadline:
                ready, _, _ = select.select(pending, [], [], max(0.0, deadline - time.time()))
                for s in ready:
                    try:
                        data = s.recv(4096)
                    except ConnectionResetError:
                        data = b""
                    self.assertEqual(data, b"")
                    closed.append(s)
                    pending.remove(s)
            self.assertEqual(len(closed), 1)
            for s in conns:
                s.close()
            deadline = time.time() + 20
            while True:
                raw = b.post("/lumendeck/version", b"{}")
                if raw or time.time() > deadline:
                    break
                time.sleep(0.2)
            h.check_response(self, raw, FOUND, VERSION_BODY)
            self.assertTrue(b.wait_log("connections open, connection closed"))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
