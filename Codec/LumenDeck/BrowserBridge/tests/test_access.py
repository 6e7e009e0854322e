"""Which pages may drive the service, over real sockets on both ports: a request that names a
foreign page in Origin, or a Host that is not this machine, gets 403 and runs nothing; the
service's own pages (and the installation's, from configure.ini) get their origin echoed in
the CORS headers; requests without Origin are answered as before."""
import unittest

import bridge_harness as h

VERSION = "/lumendeck/version"


def headers_of(raw):
    status, headers, body = h.split_response(raw)
    return status, dict(headers), body


class Access(h.BridgeCase):
    def request(self, method, path, headers, body=b"", port=None):
        port = port or self.bridge.command_port
        head = "%s %s HTTP/1.1\r\n" % (method, path)
        for k, v in headers.items():
            head += "%s: %s\r\n" % (k, v)
        if method == "POST":
            head += "Content-Length: %d\r\n" % len(body)
        return headers_of(self.bridge.exchange(head.encode() + b"\r\n" + body, port))

    def own_host(self, port=None):
        return "127.0.0.1:%d" % (port or self.bridge.command_port)

    def test_foreign_origins_and_hosts_get_403_and_nothing_runs(self):
        port = self.bridge.command_port
        own = "http://127.0.0.1:%d" % port
        cases = [
            ("another site", {"Host": self.own_host(), "Origin": "http://attacker.example"}),
            ("another local port", {"Host": self.own_host(), "Origin": "http://127.0.0.1:1"}),
            ("a file:// page", {"Host": self.own_host(), "Origin": "null"}),
            ("https on the own port", {"Host": self.own_host(), "Origin": "https://127.0.0.1:%d" % port}),
            ("a rebound name", {"Host": "rebind.example:%d" % port}),
            ("a rebound name with its origin", {"Host": "rebind.example:%d" % port,
                                                "Origin": "http://rebind.example:%d" % port}),
            ("loopback on another port", {"Host": "127.0.0.1:%d" % (port + 1), "Origin": own}),
        ]
        for i, (name, headers) in enumerate(cases):
            with self.subTest(name):
                marker = "refused-marker-%d" % i
                body = ('{"sessid": "%s", "note": "%s"}' % (marker, marker)).encode()
                for method, path in [("POST", "/lumendeck/real_stop"), ("GET", "/index.html"),
                                     ("OPTIONS", "/lumendeck/real_stop")]:
                    status, got, data = self.request(method, path, dict(headers, **{
                        "Content-Type": "text/plain"}), body if method == "POST" else b"")
                    self.assertEqual(status, "HTTP/1.1 403 Forbidden", (method, name))
                    self.assertNotIn("Access-Control-Allow-Origin", got)
                    self.assertEqual(got.get("Connection"), "close")
                    self.assertEqual(data, b"")
        # The log shows the refusals and none of the bodies reached a command.
        self.request("POST", VERSION, {"Host": self.own_host()}, b'{"note": "after-the-refusals"}')
        self.assertTrue(self.bridge.wait_log("after-the-refusals"))
        log = self.bridge.log_text()
        self.assertNotIn("refused-marker", log)
        self.assertIn("request refused (403): origin http://attacker.example is not trusted", log)
        self.assertIn("request refused (403): host rebind.example:%d is not this service" % port, log)

    def test_the_own_pages_get_their_origin_echoed(self):
        port = self.bridge.command_port
        for origin in ["http://127.0.0.1:%d" % port, "http://localhost:%d" % port,
                       "http://127.0.0.1:%d" % self.bridge.video_port]:
            with self.subTest(origin=origin):
                status, got, body = self.request("POST", VERSION, {"Host": self.own_host(), "Origin": origin,
                                                                   "Content-Type": "text/plain"}, b"{}")
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(got["Access-Control-Allow-Origin"], origin)
                self.assertEqual(got["Vary"], "Origin")
                self.assertIn(b'"method" : "version"', body)
                self.assertNotIn("Access-Control-Allow-Private-Network", got)
                # The preflight also grants the private-network request.
                status, got, body = self.request("OPTIONS", VERSION, {
                    "Host": "localhost:%d" % port, "Origin": origin, "Access-Control-Request-Method": "POST",
                    "Access-Control-Request-Private-Network": "true"})
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(got["Access-Control-Allow-Origin"], origin)
                self.assertEqual(got["Access-Control-Allow-Private-Network"], "true")
                self.assertEqual(got["Access-Control-Allow-Methods"], "GET,POST")
                self.assertEqual(body, b"")

    def test_requests_without_origin_are_served_as_before(self):
        for headers in [{}, {"Host": self.own_host()}, {"Host": "localhost:%d" % self.bridge.command_port},
                        {"Host": "[::1]:%d" % self.bridge.command_port}]:
            with self.subTest(headers=headers):
                status, got, body = self.request("POST", VERSION, headers, b"{}")
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(got["Access-Control-Allow-Origin"], "*")
                self.assertNotIn("Vary", got)

    def test_the_frame_port_follows_the_same_rules(self):
        vp = self.bridge.video_port
        target = "/lumendeck/real_frames?sessid=live:frames=1&width=16&height=8"
        for headers in [{"Host": self.own_host(vp), "Origin": "http://attacker.example"},
                        {"Host": self.own_host(vp), "Origin": "null"},
                        {"Host": "rebind.example:%d" % vp}]:
            with self.subTest(headers=headers):
                status, got, body = self.request("GET", target, headers, port=vp)
                self.assertEqual(status, "HTTP/1.1 403 Forbidden")
                self.assertNotIn("Access-Control-Allow-Origin", got)
                self.assertEqual(body, b"")
        own = "http://127.0.0.1:%d" % self.bridge.command_port
        status, got, body = self.request("GET", target, {"Host": self.own_host(vp), "Origin": own}, port=vp)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(got["Access-Control-Allow-Origin"], own)
        self.assertEqual(got["Transfer-Encoding"], "chunked")
        self.assertTrue(body.startswith(b"%x\r\n" % (1024 + 16 * 8 * 3 // 2)))


class AccessFromSettings(unittest.TestCase):
    def test_listed_origins_and_hosts_and_the_wildcard(self):
        with h.Bridge(ini={"ACCESS": {"allowed_origins": "https://app.example:8443, http://console.local",
                                      "allowed_hosts": "camera-pc"}}) as bridge:
            port = bridge.command_port

            def post(headers):
                head = "POST %s HTTP/1.1\r\nContent-Length: 2\r\n" % VERSION
                head += "".join("%s: %s\r\n" % kv for kv in headers.items())
                return headers_of(bridge.exchange(head.encode() + b"\r\n{}"))

            for origin in ["https://app.example:8443", "http://console.local", "http://127.0.0.1:%d" % port]:
                status, got, _ = post({"Host": "camera-pc:%d" % port, "Origin": origin})
                self.assertEqual((status, got.get("Access-Control-Allow-Origin")), ("HTTP/1.1 200 OK", origin))
            for headers in [{"Host": "camera-pc:%d" % port, "Origin": "https://app.example"},
                            {"Host": "other-pc:%d" % port}]:
                self.assertEqual(post(headers)[0], "HTTP/1.1 403 Forbidden", headers)
        with h.Bridge(ini={"ACCESS": {"allowed_origins": "*"}}) as bridge:
            head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: null\r\nContent-Length: 2\r\n\r\n{}"
                    % (VERSION, bridge.command_port))
            status, got, _ = headers_of(bridge.exchange(head.encode()))
            self.assertEqual((status, got.get("Access-Control-Allow-Origin")), ("HTTP/1.1 200 OK", "null"))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
