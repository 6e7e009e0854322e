"""Hostile pages in headless Chromium: a page on another local port, a file:// page and a page
under a rebound host name post simple cross-origin commands (text/plain, no preflight) and try
to read pictures. None of it runs or reads anything; the service's own page still does both."""
import functools
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest

import bridge_harness as h

sys.path.insert(0, os.path.join(h.HERE, "..", "..", "..", "..", "tests", "e2e"))
import cdp  # noqa: E402

PAGE = b"<!doctype html><html><body><script>window.ready = true;</script></body></html>"

# Posts a command and reads a few bytes of a frame stream; the outcome as JSON.
PROBE = """(async () => {
  const out = {};
  try {
    const r = await fetch(%(command)s, {method: 'POST', headers: {'Content-Type': 'text/plain'},
                                        body: JSON.stringify({note: %(marker)s})});
    out.status = r.status;
    out.reply = await r.text();
  } catch (e) { out.post_error = String(e); }
  try {
    await fetch(%(command)s, {method: 'POST', mode: 'no-cors', body: JSON.stringify({note: %(marker)s + '-nc'})});
    out.no_cors_sent = true;
  } catch (e) { out.no_cors_error = String(e); }
  try {
    const r = await fetch(%(frames)s);
    const reader = r.body.getReader();
    const part = await reader.read();
    out.frame_status = r.status;
    out.frame_bytes = part.value ? part.value.length : 0;
    reader.cancel();
  } catch (e) { out.frame_error = String(e); }
  return JSON.stringify(out);
})()"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class CrossOriginPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="xorigin-")
        with open(os.path.join(cls.tmp, "hostile.html"), "wb") as f:
            f.write(PAGE)
        handler = functools.partial(QuietHandler, directory=cls.tmp)
        cls.other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.other.serve_forever, daemon=True).start()
        cls.bridge = h.Bridge(www={"www/blank.html": PAGE})
        cls.bridge.start()
        cls.browser = cdp.Browser(extra_args=["--host-resolver-rules=MAP rebind.test 127.0.0.1"])

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.bridge.stop()
        cls.other.shutdown()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def open(self, url):
        self.browser.open(url)
        return self.browser.wait_for("window.ready === true && location.href", timeout=20)

    def probe(self, marker):
        command = "http://127.0.0.1:%d/lumendeck/version" % self.bridge.command_port
        # A session that never ends: a stream cut without its last chunk reads as a network error.
        frames = "http://127.0.0.1:%d/lumendeck/real_frames?sessid=live:fps=10&width=16&height=8" % (
            self.bridge.video_port)
        return json.loads(self.browser.evaluate(PROBE % {"command": json.dumps(command), "frames": json.dumps(frames),
                                                         "marker": json.dumps(marker)}))

    def test_hostile_pages_run_nothing_and_read_nothing(self):
        other = "http://127.0.0.1:%d" % self.other.server_address[1]
        hostile = {
            "another local port": (other + "/hostile.html", other),
            "a file:// page": ("file://" + os.path.join(self.tmp, "hostile.html"), "null"),
        }
        for name, (url, origin) in hostile.items():
            with self.subTest(name):
                self.assertTrue(self.open(url), "the hostile page did not load")
                marker = "hostile-%d" % len(name)
                out = self.probe(marker)
                self.assertNotIn("reply", out, out)  # the reply is never readable
                self.assertNotIn("frame_bytes", out, out)  # nor a picture
                self.assertTrue(out.get("no_cors_sent"), out)  # the blind post went out ...
                # ... and the service, not the browser, refused it.
                self.assertTrue(self.bridge.wait_log("request refused (403): origin %s is not trusted" % origin))
                self.bridge.post("/lumendeck/version", b'{"note": "after-%s"}' % marker.encode())
                self.assertTrue(self.bridge.wait_log("after-" + marker))
                self.assertNotIn(marker, self.bridge.log_text().replace("after-" + marker, ""))

    def test_a_rebound_host_name_gets_no_page(self):
        self.browser.open("http://rebind.test:%d/blank.html" % self.bridge.command_port)
        self.assertIsNone(self.browser.wait_for("window.ready === true", timeout=5))
        self.assertTrue(self.bridge.wait_log("request refused (403): host rebind.test:%d" % self.bridge.command_port))

    def test_the_own_page_drives_the_service_and_reads_pictures(self):
        self.assertTrue(self.open("http://127.0.0.1:%d/blank.html" % self.bridge.command_port))
        out = self.probe("own-page-marker")
        self.assertEqual(out.get("status"), 200, out)
        self.assertEqual(json.loads(out["reply"])["method"], "version")
        self.assertEqual(out.get("frame_status"), 200, out)
        self.assertGreater(out.get("frame_bytes", 0), 0, out)
        self.assertTrue(self.bridge.wait_log("own-page-marker"))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
