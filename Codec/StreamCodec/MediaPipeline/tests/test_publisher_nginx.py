"""The publisher against nginx with the RTMP module, started here on a free loopback port with
a configuration and prefix of its own: what nginx records decodes clean to the source's
pictures; credentials in the URL never reach the output; an unreachable server fails the open;
a second open closes the first connection before the second stream goes out."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import media_peers as mp
from media_peers import tl

RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"

CONFIG = """load_module %(module)s;
daemon off;
master_process off;
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:%(port)d;
    application live {
      live on;
      record all;
      record_path %(prefix)s/rec;
      record_unique off;
    }
  }
}
"""


class Nginx:
    """nginx with the RTMP module in the foreground, one process, everything under `prefix`."""

    def __init__(self, prefix):
        self.prefix = prefix
        os.makedirs(os.path.join(prefix, "rec"))
        self.port = tl.free_port()
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(CONFIG % {"module": RTMP_MODULE, "prefix": prefix, "port": self.port})
        self.log = os.path.join(prefix, "error.log")
        self.proc = subprocess.Popen(["nginx", "-p", prefix, "-c", conf, "-e", self.log],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not self.wait(lambda: tl.port_open(self.port), 20):
            self.stop()
            raise RuntimeError("nginx did not listen: %s" % self.log_text())

    def url(self, stream, credentials=""):
        return "rtmp://%s127.0.0.1:%d/live/%s" % (credentials, self.port, stream)

    def record(self, stream):
        return os.path.join(self.prefix, "rec", stream + ".flv")

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def published(self, stream):
        """True once a connection started publishing `stream`."""
        return "publish: name='%s'" % stream in self.log_text()

    def closed(self, stream):
        """True once the connection that published `stream` is gone."""
        text = self.log_text()
        ids = re.findall(r"\*(\d+) publish: name='%s'" % re.escape(stream), text)
        return bool(ids) and all(re.search(r"\*%s disconnect," % i, text) for i in ids)

    def wait(self, done, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if done():
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return done()

    def stop(self):
        tl.stop_process(self.proc)


class PublisherToNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mp-rtmp-")
        cls.clip = mp.make_clip(os.path.join(cls.tmp, "src.h264"), "h264", frames=50)
        cls.units = mp.access_units(cls.clip)
        cls.md5 = mp.decode_md5(cls.clip)
        cls.nginx = Nginx(os.path.join(cls.tmp, "nginx"))

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_what_nginx_records_decodes_to_the_source_pictures(self):
        r = mp.run_tool("publish", self.clip, self.nginx.url("cam1", "operator:s3cret-pw@"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.strip(), "sent %d" % self.units)
        self.assertNotIn("s3cret-pw", r.stdout + r.stderr)
        self.assertNotIn("operator", r.stdout + r.stderr)
        self.assertIn("StreamPublisher::open_stream (rtmp://***@127.0.0.1", r.stderr)
        self.assertTrue(self.nginx.wait(lambda: self.nginx.closed("cam1"), 20), "nginx kept the stream")
        recorded = self.nginx.record("cam1")
        self.assertEqual(mp.decode_errors(recorded), "")
        self.assertEqual(mp.packet_count(recorded), self.units)
        self.assertEqual(mp.decode_md5(recorded), self.md5)

    def test_an_unreachable_server_fails_the_open(self):
        r = mp.run_tool("publish", self.clip, "rtmp://127.0.0.1:%d/live/none" % tl.free_port())
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.strip(), "open failed")
        self.assertIn("avio_open2 [err:", r.stderr)

    def test_a_second_open_closes_the_first_connection(self):
        proc = subprocess.Popen([mp.ARGS["tool"], "publish", self.clip, self.nginx.url("second"), "--first-url",
                                 self.nginx.url("first")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertEqual(proc.stdout.readline().strip(), "reopened")
            # Both streams were opened; the first one's connection is gone while the
            # publisher still runs.
            self.assertTrue(self.nginx.wait(lambda: self.nginx.published("second") and self.nginx.closed("first"), 20),
                            self.nginx.log_text()[-2000:])
            self.assertFalse(self.nginx.closed("second"))
            proc.stdin.write("go\n")
            proc.stdin.flush()
            self.assertEqual(proc.stdout.readline().strip(), "sent %d" % self.units)
            self.assertEqual(proc.wait(30), 0)
        finally:
            tl.stop_process(proc)
        self.assertTrue(self.nginx.wait(lambda: self.nginx.closed("second"), 20))
        self.assertEqual(mp.packet_count(self.nginx.record("second")), self.units)
        self.assertEqual(mp.decode_md5(self.nginx.record("second")), self.md5)


if __name__ == "__main__":
    mp.take_args()
    unittest.main()
