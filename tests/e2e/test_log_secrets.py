"""No password reaches a log or the console. Each row of the table posts `real_play` with a
password in one of the forms pages send: URLs whose password holds "#", "/", "?", a blank,
a quote or "@", a key written with JSON escapes, and URLs inside other fields. The requests
go the whole way (BridgeHost, the child stream process, the RTSP source); afterwards
LumenDeck.log, the children's Process.log and BridgeHost's console (which the children share)
hold the masked forms and none of the secrets. A record query and a download that carry a URL
in their serial number (to a server that is not there) are logged masked too. Page text with
line breaks in it stays on its log line."""
import json
import os
import shutil
import tempfile
import time
import unittest

import live_harness as lh

# (body as the page sends it, the secret in it). Every secret is its own unique word.
def forms(url_host):
    return [
        (json.dumps({"url": "rtsp://admin:Hash#Kq1x@%s/live" % url_host}), "Kq1x"),
        (json.dumps({"url": "rtsp://admin:Sl/Kq2x@%s/live" % url_host}), "Kq2x"),
        (json.dumps({"url": "rtsp://admin:Qm?Kq3x@%s/live" % url_host}), "Kq3x"),
        (json.dumps({"url": "rtsp://admin:Sp Kq4x@%s/live" % url_host}), "Kq4x"),
        (json.dumps({"url": 'rtsp://admin:Qt"Kq5x@%s/live' % url_host}), "Kq5x"),
        (json.dumps({"url": "rtsp://admin:At@Kq6x@%s/live" % url_host}), "Kq6x"),
        ('{"url": "rtsp://%s/live", "user_\\u0070wd": "Kq7x"}' % url_host, "Kq7x"),
        ('{"url": "rtsp:\\/\\/admin:Kq8x@%s\\/live"}' % url_host, "Kq8x"),
        (json.dumps({"url": "rtsp://%s/live" % url_host, "chann_sn": "rtsp://admin:Kq9x@10.0.0.9/x"}), "Kq9x"),
        (json.dumps({"url": "rtsp://%s/live" % url_host, "ipaddr": "rtsp://admin:Kq10x@10.0.0.9"}), "Kq10x"),
        (json.dumps({"url": "rtsp://%s/live" % url_host, "user_pwd": "Kq11x", "Password": "Kq12x"}), "Kq11x"),
    ]


# Other commands that log the stream they name: (command, body, secret, a line that shows the
# command was logged with its serial number masked).
def other_commands(tmp):
    sn = "rtsp://admin:%s@10.0.0.9/x"
    closed = lh.free_port()
    rng = {"start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 10:01:00"}
    return [
        ("record_query", dict(date="2024-05-01", protocol=lh.PROTOCOL_ICE_SESSION, ipaddr="127.0.0.1", port=closed,
                              chann_sn=sn % "Kq13x"), "Kq13x", "query_record(rtsp://***@10.0.0.9/x)"),
        ("download_start", dict(rng, protocol=lh.PROTOCOL_ICE_SESSION, ipaddr="127.0.0.1", port=closed,
                                chann_sn=sn % "Kq14x", file_path="secret.mp4"), "Kq14x", "sn:rtsp://***@10.0.0.9/x"),
    ]


class NoSecretInAnyLog(unittest.TestCase):
    def test_password_forms_reach_no_log(self):
        tmp = tempfile.mkdtemp(prefix="log-secrets-")
        try:
            clip = lh.TestClip(tmp, seconds=20, size="320x180")
            with lh.RtspServer({"live": clip.path}) as rtsp, lh.BridgeHost() as host:
                table = forms("127.0.0.1:%d" % rtsp.port)
                for stream, (body, secret) in enumerate(table, start=1):
                    with self.subTest(secret=secret):
                        # Each row its own session (and child): a stream number of its own.
                        fields = json.loads(body)
                        text = body[:-1] + ', "protocol": %d, "stream": %d}' % (lh.PROTOCOL_RTSP, stream)
                        status, raw = host.post_raw("real_play", text)
                        self.assertEqual(status, "HTTP/1.1 200 OK")
                        reply = json.loads(raw.decode("utf-8"))
                        self.assertEqual(reply["error"], 0, (fields, reply))
                        self.assertNotIn(secret, raw.decode("utf-8"))
                others = other_commands(tmp)
                for command, body, secret, _ in others:
                    raw = json.dumps(host.post(command, body))
                    self.assertNotIn(secret, raw)
                # Every session reached its child, whose opening is logged in Process.log.
                def opened(text):
                    return all("stream:%d sn:" % n in text for n in range(1, len(table) + 1))
                deadline = time.time() + 60
                while time.time() < deadline and not opened(host.child_log_text()):
                    time.sleep(0.5)
                self.assertTrue(opened(host.child_log_text()), host.child_log_text()[-3000:])
                deadline = time.time() + 30
                while time.time() < deadline and not all(line in host.log_text() for *_, line in others):
                    time.sleep(0.5)
                for *_, line in others:
                    self.assertIn(line, host.log_text())
                time.sleep(1.5)  # the log writers drain their queues within a second
                logs = {
                    "LumenDeck.log": host.log_text(),
                    "Process.log": host.child_log_text(),
                    "console": host.output(),
                }
                for name, text in logs.items():
                    with self.subTest(log=name):
                        self.assertIn("rtsp://***@", text)
                        for secret in [row[1] for row in table] + [row[2] for row in others]:
                            self.assertNotIn(secret, text, "%s shows %s" % (name, secret))
                        self.assertNotIn("Kq12x", text)
                self.assertIn('"user_pwd": "***"', logs["LumenDeck.log"])
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


class NoForgedLogLines(unittest.TestCase):
    """Page text with line breaks in it (a file path, a serial number) stays on its log line:
    it never starts a line of its own in LumenDeck.log or on the console."""

    def test_line_breaks_in_page_text_write_one_log_line(self):
        forged = "2027-01-01 00:00:00.000000 FORGED"
        closed = lh.free_port()
        with lh.BridgeHost() as host:
            reply = host.post("download_start", {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1",
                                                 "port": closed, "start_time": "2024-05-01 10:00:00",
                                                 "end_time": "2024-05-01 10:01:00",
                                                 "file_path": "../x\n%s download.mp4" % forged})
            self.assertEqual(reply["error"], -16)
            reply = host.post("record_query", {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1",
                                               "port": closed, "date": "2024-05-01",
                                               "chann_sn": "cam\r\n%s query" % forged})
            self.assertEqual(reply["error"], -16)
            refused = "filepath create fail(../x\\n%s download.mp4)" % forged
            queried = "query_record(cam\\r\\n%s query)" % forged
            deadline = time.time() + 15
            while time.time() < deadline and not (refused in host.log_text() and queried in host.log_text()):
                time.sleep(0.2)
            for name, text in (("LumenDeck.log", host.log_text()), ("console", host.output())):
                with self.subTest(log=name):
                    self.assertIn(refused, text)
                    self.assertIn(queried, text)
                    for line in text.splitlines():
                        self.assertFalse(line.startswith(forged), "%s has a forged line: %r" % (name, line))


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
