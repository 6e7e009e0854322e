"""Bounded resources of the staged BridgeHost on live RTSP streams: a burst of real_play past
[LIMIT] max_sessions is refused with an error and starts no child beyond the limit; `live`
streams count against that limit and are refused with the same JSON answer; children
past [LIMIT] max_children are not started; a child that stops answering (SIGSTOP) is killed
and collected instead of holding its port."""
import json
import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

import live_harness as lh
from lumendeck_testlib import port_free

SESSION_LIMIT = -40


def process_state(pid):
    """The state letter of /proc/<pid>/stat ("Z" for a zombie), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def child_port(pid):
    """The port of a child stream process (its command line is "<program> <port>")."""
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return int(f.read().split(b"\0")[1])


def wait_log(host, needle, timeout=10):
    """True once `needle` is in the service's log (records reach the file within a second or so)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if needle in host.log_text():
            return True
        time.sleep(0.2)
    return False


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="limits-http-")
        cls.clip = lh.TestClip(cls.tmp, seconds=60, size="320x240")
        cls.rtsp = lh.RtspServer({"live": cls.clip.path})
        cls.url = cls.rtsp.url("live")

    @classmethod
    def tearDownClass(cls):
        cls.rtsp.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def wait_children(self, host, count, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            kids = host.stream_processes()
            if len(kids) >= count:
                return kids
            time.sleep(0.1)
        return host.stream_processes()

    def test_a_burst_past_the_session_limit_is_refused_and_starts_nothing(self):
        limit, burst = 4, 200
        with lh.BridgeHost({"LIMIT": {"max_sessions": str(limit)}}) as host:
            replies = [None] * burst
            most_children = [0]
            done = threading.Event()

            def watch():
                while not done.is_set():
                    most_children[0] = max(most_children[0], len(host.stream_processes()))
                    time.sleep(0.02)

            def page(i):
                replies[i] = host.real_play(self.url, stream=i)

            watcher = threading.Thread(target=watch)
            watcher.start()
            pages = [threading.Thread(target=page, args=(i,)) for i in range(burst)]
            for t in pages:
                t.start()
            for t in pages:
                t.join()
            played = [r for r in replies if r["error"] == 0]
            refused = [r for r in replies if r["error"] != 0]
            self.assertEqual(len(played), limit, [r for r in replies if r["error"] not in (0, SESSION_LIMIT)])
            for r in refused:
                self.assertEqual((r["error"], r["message"], r["data"]), (SESSION_LIMIT, "too many sessions",
                                                                         {"sessid": ""}))
            self.wait_children(host, limit)
            time.sleep(1)
            done.set()
            watcher.join()
            self.assertLessEqual(most_children[0], limit)
            self.assertEqual(len(host.stream_processes()), limit)
            self.assertTrue(wait_log(host, "the limit ([LIMIT] max_sessions); real_play refused"))
            self.assertEqual(host.post("version")["error"], 0)

            # A stopped session makes room for a new one.
            self.assertEqual(host.post("real_stop", {"sessid": played[0]["data"]["sessid"]})["error"], 0)
            again = host.real_play(self.url, stream=burst)
            self.assertEqual(again["error"], 0, again)
            self.assertTrue(host.alive())

    def test_live_streams_count_against_the_session_limit(self):
        """A `live` stream is a session like the others: past the limit `live` is answered with
        the JSON reply -40 (no stream head), and real_play too; a stream that ends makes room."""
        import live_flv
        with lh.BridgeHost({"LIMIT": {"max_sessions": "2"}}) as host:
            body = {"protocol": lh.PROTOCOL_RTSP, "url": self.url}
            played = host.real_play(self.url)
            self.assertEqual(played["error"], 0, played)
            first = live_flv.LiveFlv(body)
            self.addCleanup(first.close)
            self.assertTrue(first.chunked and first.read_bytes(13, timeout=20))
            with live_flv.LiveFlv(body) as refused:
                self.assertEqual(refused.status, "HTTP/1.1 200 OK")
                self.assertEqual(refused.headers.get("content-type"), "application/json")
                self.assertNotIn("transfer-encoding", refused.headers)
                self.assertEqual(refused.json(), {"error": SESSION_LIMIT, "message": "too many sessions",
                                                  "method": "live"})
            self.assertTrue(wait_log(host, "the limit ([LIMIT] max_sessions); live refused"))
            self.assertEqual(host.real_play(self.url, stream=1)["error"], SESSION_LIMIT)
            # The stream ends with its page: its place is free again (once its end is logged).
            first.close()
            self.assertTrue(wait_log(host, "Session_RecordDownload::dispose() finished!", 15))
            with live_flv.LiveFlv(body) as again:
                self.assertTrue(again.chunked and again.read_bytes(13, timeout=20), again.headers)
            self.assertEqual(host.post("real_stop", {"sessid": played["data"]["sessid"]})["error"], 0)

    def test_children_past_max_children_are_not_started(self):
        with lh.BridgeHost({"LIMIT": {"max_sessions": "10", "max_children": "2"}}) as host:
            for i in range(3):
                self.assertEqual(host.real_play(self.url, stream=i)["error"], 0)
            self.assertTrue(wait_log(host, "2 stream processes run, the limit ([LIMIT] max_children); "
                                           "nothing started", timeout=20))
            self.assertLessEqual(len(host.stream_processes()), 2)

    def test_a_child_that_stops_answering_is_killed_and_collected(self):
        with lh.BridgeHost() as host:
            data = host.real_play(self.url, stream=1)["data"]
            frames = host.frames(data["url"] + "&width=320&height=240")
            try:
                self.assertIsNotNone(frames.next(timeout=30), "no picture came")
                kids = host.stream_processes()
                self.assertEqual(len(kids), 1)
                child = kids[0]
                port = child_port(child)
                os.kill(child, signal.SIGSTOP)
                self.assertEqual(host.post("real_stop", {"sessid": data["sessid"]})["error"], 0)
                start = time.time()
                while time.time() - start < 30 and process_state(child) is not None:
                    # The service keeps answering while its child is being dealt with.
                    self.assertEqual(host.post("version")["error"], 0)
                    time.sleep(0.2)
                self.assertIsNone(process_state(child), "the stopped child is still there (state %s)"
                                  % process_state(child))
                self.assertTrue(port_free(port), "the stopped child's port is still held")
                # The parent killed it because it did not answer (the stop, or a call before it).
                self.assertTrue(wait_log(host, "(port %d) did not answer" % port, timeout=15))
            finally:
                frames.close()
            self.assertTrue(host.alive())

    def test_a_child_stopped_while_nobody_calls_it_is_killed_after_its_session(self):
        with lh.BridgeHost() as host:
            data = host.real_play(self.url, stream=2)["data"]
            frames = host.frames(data["url"] + "&width=320&height=240")
            try:
                self.assertIsNotNone(frames.next(timeout=30), "no picture came")
                child = host.stream_processes()[0]
                os.kill(child, signal.SIGSTOP)
                # No picture for 8 s ends the session; its stop then meets a child that does not
                # answer.
                start = time.time()
                while time.time() - start < 40 and process_state(child) is not None:
                    time.sleep(0.2)
                self.assertIsNone(process_state(child), "the stopped child is still there")
            finally:
                frames.close()
            self.assertTrue(host.alive())


if __name__ == "__main__":
    lh.take_args()
    unittest.main(verbosity=2)
