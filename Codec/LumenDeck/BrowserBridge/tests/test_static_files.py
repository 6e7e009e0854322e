"""Static files of the command port over real sockets, under the [WWW] settings."""
import gzip
import os
import unittest

import bridge_harness as h


def stage_file(rel):
    with open(os.path.join(h.ARGS["stage"], h.HOST_FOLDER, rel), "rb") as f:
        return f.read()


def served(test, raw, content_type, body, gzip_encoded=False):
    extra = [("Content-Encoding", "gzip")] if gzip_encoded else None
    head = h.command_head(content_type, extra_after_type=extra, body_len=len(body) if body else None)
    h.check_response(test, raw, head, body)


def not_found(test, raw):
    h.check_response(test, raw, h.command_head(body_len=len(h.NOT_FOUND_BODY)), h.NOT_FOUND_BODY)


class PlainRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = h.Bridge(www={
            "www/app.js": b"console.log('app');\n",
            "www/UPPER.JS": b"upper",
            "www/clip.mp4": b"\x00\x00\x00\x18ftypmp42",
            "www/sub/page.html": b"<p>sub</p>",
            "www/%41.txt": b"escape kept",
            "www/noext": b"plain",
        })
        cls.bridge.start()
        os.symlink(os.path.join(cls.bridge.dir, "config", "configure.ini"),
                   os.path.join(cls.bridge.dir, "www", "escape.html"))
        cls.index = stage_file("www/index.html")

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def test_files_and_types(self):
        b = self.bridge
        port = b.command_port
        cases = [
            ("/", "text/html", self.index),
            ("/sub/", "text/html", self.index),
            ("/index.html", "text/html", self.index),
            ("/index.html?cache=1#frag", "text/html", self.index),
            ("/app.js", "application/javascript", b"console.log('app');\n"),
            ("/UPPER.JS", "text/html", b"upper"),
            ("/clip.mp4", "video/mp4", b"\x00\x00\x00\x18ftypmp42"),
            ("/sub/page.html", "text/html", b"<p>sub</p>"),
            ("/%41.txt", "text/plain", b"escape kept"),
            ("/noext", "text/html", b"plain"),
            ("/sub", "text/html", b""),  # a folder exists but has no bytes
            ("http://127.0.0.1:%d/app.js" % port, "application/javascript", b"console.log('app');\n"),
            ("http://user:W3bPass@127.0.0.1:%d/app.js" % port, "application/javascript",
             b"console.log('app');\n"),
        ]
        for path, ctype, body in cases:
            with self.subTest(path=path):
                served(self, b.get(path), ctype, body)
        b.get("/index.html?marker=static-done")
        self.assertTrue(b.wait_log("marker=static-done"))
        self.assertNotIn("W3bPass", b.log_text())

    def test_nothing_outside_the_root_is_served(self):
        b = self.bridge
        for path in ["/missing.html", "/../config/configure.ini", "/sub/../../config/configure.ini",
                     "/sub/../index.html", "/..%2fconfig/configure.ini", "/%2e%2e/config/configure.ini",
                     "/%zz", "/a%", "/sub\\..\\..\\config\\configure.ini", "/escape.html", "/.."]:
            with self.subTest(path=path):
                not_found(self, b.get(path))
        self.assertTrue(b.alive())


class GzipRoot(unittest.TestCase):
    def test_gzip_copies_with_their_encoding_line(self):
        with h.Bridge(ini={"WWW": {"gzip": "1"}}) as b:
            for path, rel, ctype in [("/app.js", "app.js", "application/javascript"),
                                     ("/", "index.html", "text/html"),
                                     ("/style.css", "style.css", "text/css")]:
                with self.subTest(path=path):
                    raw = b.get(path)
                    body = stage_file("www-gzip/" + rel)
                    served(self, raw, ctype, body, gzip_encoded=True)
                    self.assertEqual(gzip.decompress(body), stage_file("www/" + rel))


class VirtualHosts(unittest.TestCase):
    def test_folder_per_host_name(self):
        # Host names other than this machine's with the port are served only when listed.
        listed = "127.0.0.1, .., ../x, a/b, a\\b, ."
        with h.Bridge(ini={"WWW": {"vhost": "1"}, "ACCESS": {"allowed_hosts": listed}},
                      www={"www/127.0.0.1/index.html": b"vhost one"}) as b:
            served(self, b.get("/"), "text/html", b"vhost one")
            served(self, b.get("/index.html", {"Host": "127.0.0.1"}), "text/html", b"vhost one")
            for host in ["..", "../x", "a/b", "a\\b", "."]:
                with self.subTest(host=host):
                    not_found(self, b.get("/index.html", {"Host": host}))
            for host in ["", "unlisted.example"]:
                with self.subTest(host=host):
                    self.assertTrue(b.get("/index.html", {"Host": host}).startswith(b"HTTP/1.1 403 Forbidden\r\n"))

    def test_folder_per_host_name_and_port(self):
        with h.Bridge(ini={"WWW": {"vhost": "2"}, "ACCESS": {"allowed_hosts": "127.0.0.1"}}) as b:
            folder = os.path.join(b.dir, "www", "127.0.0.1-%d" % b.command_port)
            os.makedirs(folder)
            with open(os.path.join(folder, "index.html"), "wb") as f:
                f.write(b"vhost two")
            served(self, b.get("/"), "text/html", b"vhost two")
            not_found(self, b.get("/", {"Host": "127.0.0.1"}))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
