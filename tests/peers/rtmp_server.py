#!/usr/bin/python3
"""Loopback RTMP server for tests: nginx with Debian's RTMP module, fed by ffmpeg.

Starts nginx (module libnginx-mod-rtmp) on a free loopback port with a configuration and a
temporary prefix of its own and two applications: "live", where a player starts with the
next key frame and no sound comes before it, and "plain" with nginx's defaults, where a player
gets whatever comes next (the sound, often, first). Each --publish [APP/]NAME=FILE starts a
publisher, `ffmpeg -re -stream_loop -1 -i FILE -c copy -f flv rtmp://127.0.0.1:PORT/APP/NAME`
(APP "live" when not named), and the server waits until every stream can be played. Then it prints "NGINX <pid>" (the one
nginx process, so a test can kill or stop it) and "READY <port>" on standard output. It ends on
SIGTERM or SIGINT, stopping the publishers and nginx and removing its prefix.

Usage:
  rtmp_server.py [--port N] [--publish [APP/]NAME=FILE ...]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import lumendeck_testlib as lib  # noqa: E402

NGINX = "/usr/sbin/nginx"
MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"

CONFIG = """load_module %(module)s;
daemon off;
master_process off;
worker_processes 1;
error_log %(prefix)s/error.log info;
pid %(prefix)s/nginx.pid;
events { worker_connections 256; }
rtmp {
    server {
        listen 127.0.0.1:%(port)d;
        chunk_size 4096;
        application live {
            live on;
            record off;
            # A player starts with the stream's next key frame, so what it gets decodes.
            wait_key on;
            wait_video on;
        }
        application plain {
            live on;
            record off;
        }
    }
}
"""


def start_nginx(prefix, port):
    """The nginx process once it listens on `port`, or None when it could not bind."""
    with open(os.path.join(prefix, "nginx.conf"), "w") as f:
        f.write(CONFIG % {"module": MODULE, "prefix": prefix, "port": port})
    proc = subprocess.Popen([NGINX, "-p", prefix + "/", "-c", prefix + "/nginx.conf"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        if proc.poll() is not None:
            return None
        if lib.port_open(port):
            return proc
        time.sleep(0.05)
    lib.stop_process(proc)
    return None


def playable(url):
    return subprocess.run(["ffprobe", "-v", "quiet", "-rw_timeout", "3000000", url],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--publish", action="append", default=[], metavar="[APP/]NAME=FILE")
    args = ap.parse_args()

    prefix = tempfile.mkdtemp(prefix="rtmp-nginx-")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    procs = []
    nginx = None

    def finish(*_):
        for p in reversed(procs):
            lib.stop_process(p)
        if nginx:
            lib.stop_process(nginx)
        shutil.rmtree(prefix, ignore_errors=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)

    for _ in range(10):
        port = args.port or lib.free_port()
        nginx = start_nginx(prefix, port)
        if nginx or args.port:
            break
    if not nginx:
        sys.stderr.write("nginx did not start\n")
        finish()

    for stream in args.publish:
        name, path = stream.split("=", 1)
        url = "rtmp://127.0.0.1:%d/%s" % (port, name if "/" in name else "live/" + name)
        procs.append(subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", path, "-c", "copy",
             "-f", "flv", url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 30
        while not playable(url):
            if time.time() > deadline or procs[-1].poll() is not None:
                sys.stderr.write("stream %s is not playable\n" % url)
                finish()
            time.sleep(0.2)

    print("NGINX %d" % nginx.pid, flush=True)
    print("READY %d" % port, flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
