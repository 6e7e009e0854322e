"""The command port over real sockets: exact response bytes for a table of requests."""
import json
import socket
import unittest

import bridge_harness as h

VERSION_BODY = (b'{\n'
                b'   "data" : {\n'
                b'      "build_date" : "Jun 10 2020",\n'
                b'      "capability" : [ "video", "talkback" ],\n'
                b'      "product_name" : "lumen_deck",\n'
                b'      "sn" : "5B2E7C14-9A3D-4F61-B8E0-2C7D91A4F356",\n'
                b'      "version" : "ver1.05"\n'
                b'   },\n'
                b'   "error" : 0,\n'
                b'   "message" : "success",\n'
                b'   "method" : "version"\n'
                b'}\n')

PARAMETER_FAIL_BODY = (b'{\n'
                       b'   "error" : -11,\n'
                       b'   "message" : "parameter fail",\n'
                       b'   "method" : "version"\n'
                       b'}\n')

FOUND = h.command_head(body_len=len(VERSION_BODY))
FAIL = h.command_head(body_len=len(PARAMETER_FAIL_BODY))
NOT_FOUND = h.command_head(body_len=len(h.NOT_FOUND_BODY))
NO_BODY = h.command_head()
OTHER_METHOD = [("Access-Control-Allow-Credentials", "false"),
                ("Access-Control-Allow-Headers", "content-type"),
                ("Access-Control-Allow-Methods", "GET,POST"),
                ("Access-Control-Allow-Origin", "*"),
                ("Cache-Control", "no-cache"),
                ("Connection", "close"),
                ("Content-Length", "0"),
                ("Content-Type", "application/*"),
                ("Date", None),
                ("Server", "VO_ZarodEvezezEziroz")]

# (method, target, extra headers, body) -> (expected head, expected body)
TABLE = [
    ("POST", "/lumendeck/version", {}, b"{}", FOUND, VERSION_BODY),
    ("POST", "/anything/version", {}, b"{}", FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version/more?x=1", {}, b"{}", FOUND, VERSION_BODY),
    ("POST", "/lumendeck/vers%69on", {}, b"{}", FOUND, VERSION_BODY),
    ("POST", "/lumendeck//version", {}, b"{}", FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version", {}, b'{"method": "real_play"}', FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version", {}, b'{"x": "\xe4\xb8\xad\xe6\x96\x87"}', FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version", {}, b"{}\x00 not read", FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version", {"Content-Type": "application/json"}, b" { } ", FOUND, VERSION_BODY),
    ("POST", "/lumendeck/version", {}, b"", FAIL, PARAMETER_FAIL_BODY),
    ("POST", "/lumendeck/version", {}, b"not json", FAIL, PARAMETER_FAIL_BODY),
    ("POST", "/lumendeck/version", {}, b"[1, 2]", FAIL, PARAMETER_FAIL_BODY),
    ("POST", "/lumendeck/version", {}, b"42", FAIL, PARAMETER_FAIL_BODY),
    ("POST", "/lumendeck/version", {}, b"[" * 5000, FAIL, PARAMETER_FAIL_BODY),
    ("POST", "/version", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/Version", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/%20version", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/no_such_command", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/real_frame", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/record_frame", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/decoder", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/%zz", {}, b"{}", NOT_FOUND, h.NOT_FOUND_BODY),
    ("POST", "/lumendeck/set_config", {}, b"not json", NO_BODY, b""),
    ("POST", "/lumendeck/get_config", {}, b"{}", NO_BODY, b""),
    ("POST", "/lumendeck/real_metadata", {}, b"{}", NO_BODY, b""),
    ("POST", "/lumendeck/record_metadata", {}, b"", NO_BODY, b""),
    ("POST", "/lumendeck/record_playtime", {}, b"[", NO_BODY, b""),
    ("POST", "/lumendeck/record_set_rate", {}, b'{"rate": 4}', NO_BODY, b""),
    ("OPTION", "/lumendeck/version", {}, b"", NOT_FOUND, h.NOT_FOUND_BODY),
    ("OPTIONS", "/lumendeck/version", {"Access-Control-Request-Method": "POST"}, b"", OTHER_METHOD, b""),
    ("PUT", "/lumendeck/version", {}, b"{}", OTHER_METHOD, b""),
    ("DELETE", "/index.html", {}, b"", OTHER_METHOD, b""),
    ("HEAD", "/index.html", {}, b"", OTHER_METHOD, b""),
    ("post", "/lumendeck/version", {}, b"{}", OTHER_METHOD, b""),
]

COMMANDS = ["live", "set_config", "get_config", "real_play", "real_stop", "real_resize", "real_ptz_control",
            "real_snap", "real_metadata", "record_query", "record_play", "record_stop", "record_pause",
            "record_resume", "record_playtime", "record_set_abstime", "record_get_abstime", "record_set_pos",
            "record_get_pos", "record_set_rate", "record_snap", "record_metadata", "download_start",
            "download_stop", "download_status", "version", "talkback_start", "talkback_stop",
            "talkback_heartbeat"]
FRAME_REQUESTS = ["decoder", "real_frame", "record_frame"]


UNKNOWN = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"
# The recorded-video and download commands without a session or a server behind them:
# (command, body, error, data); data None: no "data" member (the handler ended while reading).
RECORD_TABLE = [
    ("record_query", {"protocol": 20006, "ipaddr": "127.0.0.1", "port": 1, "chann_sn": "c", "date": "2024-5-1"},
     -11, {"sessid": ""}),
    ("record_query", {"protocol": 20006, "ipaddr": "127.0.0.1", "port": "1", "chann_sn": "c", "date": "2024-05-01"},
     -11, {"sessid": ""}),
    ("record_query", {"protocol": 20006, "ipaddr": "127.0.0.1 -p 2", "port": 1, "chann_sn": "c",
                      "date": "2024-05-01"}, -16, {"sessid": ""}),
    ("record_play", {"protocol": 2, "start_time": "2024-05-0", "end_time": "2024-05-01 10:00:00"}, -11,
     {"sessid": ""}),
    ("record_play", {"protocol": 2, "start_time": "2024-05-01", "end_time": ""}, -11, {"sessid": ""}),
    # A range that cannot be played: the end before the start, a time that cannot be read, a
    # date without its time of day.
    ("record_play", {"protocol": 2, "start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 09:00:00"}, -11,
     {"sessid": ""}),
    ("record_play", {"protocol": 20006, "start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 late"}, -11,
     {"sessid": ""}),
    ("record_play", {"protocol": 2, "start_time": "2024-05-01", "end_time": "2024-05-02"}, -11, {"sessid": ""}),
    ("record_stop", {}, -11, None),
    ("record_stop", {"sessid": UNKNOWN}, 0, "null"),
    ("record_pause", {"sessid": UNKNOWN}, 0, "null"),
    ("record_resume", {"sessid": 7}, -11, None),
    ("record_set_pos", {"sessid": UNKNOWN}, -11, None),
    ("record_set_pos", {"sessid": UNKNOWN, "pos": "1500"}, 0, "null"),
    ("record_get_pos", {"sessid": UNKNOWN, "pos": 1500}, 0, {"length": 0, "pos": 0}),
    ("record_get_pos", {}, -11, None),
    ("record_set_abstime", {"sessid": UNKNOWN}, -11, None),
    ("record_set_abstime", {"sessid": UNKNOWN, "abstime": "2024-05-01 10:00:00"}, 0, "null"),
    ("record_get_abstime", {"sessid": UNKNOWN}, 0, {"abstime": ""}),
    ("record_snap", {"sessid": UNKNOWN}, 0, "data:image/jpg;base64,"),
    ("download_start", {"protocol": 1, "file_path": "/tmp/x.mp4"}, -11, {"sessid": ""}),
    ("download_start", {"start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 09:00:00",
                        "file_path": "/tmp/x.avi"}, -11, {"sessid": ""}),
    ("download_start", {"start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 10:xx:00",
                        "file_path": "/tmp/x.avi"}, -11, {"sessid": ""}),
    ("download_start", {"start_time": "2024-05-01 10:00:00", "end_time": "2024-05-01 10:01:00",
                        "file_path": "/tmp/x.avi"}, -16, {"sessid": ""}),
    ("download_status", {"sessid": UNKNOWN}, 0, {"progress": 0, "status": 0}),
    ("download_status", {}, -11, None),
    ("download_stop", {"sessid": UNKNOWN}, 0, "null"),
]


def raw_request(method, target, headers, body, port):
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % (method, target, port)
    for k, v in headers.items():
        head += "%s: %s\r\n" % (k, v)
    if body or method == "POST":
        head += "Content-Length: %d\r\n" % len(body)
    return head.encode() + b"\r\n" + body


def response_head(port, name):
    """Only the head of the answer to POSTing {} to `name` (a streaming command may go on)."""
    with socket.create_connection(("127.0.0.1", port), timeout=15) as s:
        s.sendall(raw_request("POST", "/lumendeck/" + name, {}, b"{}", port))
        data = b""
        while b"\r\n\r\n" not in data:
            part = s.recv(4096)
            if not part:
                break
            data += part
        head, _, rest = data.partition(b"\r\n\r\n")
        # For the not-found answer the body is in the same segment or just behind it.
        if b"Content-Length: 90" in head and len(rest) < 90:
            s.settimeout(5)
            while len(rest) < 90:
                part = s.recv(4096)
                if not part:
                    break
                rest += part
        return head, rest


class CommandPort(h.BridgeCase):
    def test_request_table(self):
        port = self.bridge.command_port
        for method, target, headers, body, want_head, want_body in TABLE:
            with self.subTest(method=method, target=target, body=body[:40]):
                raw = self.bridge.exchange(raw_request(method, target, headers, body, port))
                h.check_response(self, raw, want_head, want_body)

    def test_recorded_video_and_download_commands_without_a_session(self):
        for command, body, error, data in RECORD_TABLE:
            with self.subTest(command=command, body=body):
                raw = self.bridge.post("/lumendeck/" + command, json.dumps(body).encode())
                status, _, text = h.split_response(raw)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                reply = json.loads(text.decode("utf-8"))
                self.assertEqual(reply["method"], command)
                self.assertEqual(reply["error"], error, reply)
                if data is None:
                    self.assertNotIn("data", reply)
                else:
                    self.assertEqual(reply["data"], None if data == "null" else data)

    def test_every_command_is_registered_and_frame_requests_are_not_dispatched(self):
        port = self.bridge.command_port
        for name in COMMANDS:
            with self.subTest(command=name):
                head, rest = response_head(port, name)
                self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
                self.assertNotEqual(rest[:90], h.NOT_FOUND_BODY)
        for name in FRAME_REQUESTS:
            with self.subTest(frame_request=name):
                head, rest = response_head(port, name)
                self.assertEqual(rest, h.NOT_FOUND_BODY)
        response_head(port, "no_such_command")
        self.assertTrue(self.bridge.wait_log("request cmd(no_such_command) NotFound ."))
        self.assertIn("request type(4) cmd(record_frame) NotFound .", self.bridge.log_text())

    def test_no_log_line_carries_a_secret(self):
        secrets = ["S3cretPwd", "T0kenValue", "UrlPass99", "QueryTok1", "QXV0aFNlY3JldA", "CookieVal7",
                   "JsonPwd55"]
        body = (b'{"user_pwd": "S3cretPwd!\\"x", "token":"T0kenValue", "password": "JsonPwd55", '
                b'"url": "rtsp://admin:UrlPass99@10.1.2.3:554/live", "chann_sn": "marker-7781"}')
        self.bridge.post("/lumendeck/version?token=QueryTok1&x=1", body,
                         {"Authorization": "Basic QXV0aFNlY3JldA==", "Cookie": "sid=CookieVal7"})
        self.bridge.post("/lumendeck/real_play", body)
        self.bridge.post("/lumendeck/version", b'{"user_pwd": 12345678, "note": "marker-7782"}')
        self.assertTrue(self.bridge.wait_log("marker-7782"))
        log = self.bridge.log_text()
        self.assertIn("marker-7781", log)
        self.assertIn('"user_pwd": "***"', log)
        self.assertIn("rtsp://***@10.1.2.3:554/live", log)
        self.assertIn("token=***", log)
        for s in secrets + ["12345678"]:
            self.assertNotIn(s, log)
        with open(self.bridge.dir + "/host.out", "rb") as f:
            console = f.read().decode("utf-8", "replace")
        for s in secrets:
            self.assertNotIn(s, console)


if __name__ == "__main__":
    h.take_args()
    unittest.main()
