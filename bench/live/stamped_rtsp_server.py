#!/usr/bin/python3
"""Loopback RTSP server for the live benchmark: serves one H.264 file under several mounts
(/s0, /s1, ...), each client from the file's start in real time, and stamps the source.

Every frame of the benchmark clip (H.264 in Matroska) carries its frame number as a bar code (see run_bench.py).
The media pipeline sends frame n when the clock reaches its base time plus the frame's
timestamp; a probe before the payloader writes that moment as "STAMP <mount> <n> <seconds>"
on standard output. The pipeline clock is GStreamer's system clock, which counts
CLOCK_MONOTONIC, so the stamps compare with time.monotonic() of other processes. Prints
"READY <port>" once listening; ends on SIGTERM/SIGINT.

With --requests it also writes "REQUEST <method> <mount> <wall seconds>" when a DESCRIBE,
SETUP or PLAY arrives (the first-picture benchmark times the RTSP exchange from them).

  stamped_rtsp_server.py --file clip.mkv --mounts 16 [--port 0] [--requests]
"""
import argparse
import signal
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

FRAME_NS = 40 * Gst.MSECOND  # 25 fps
out_lock = threading.Lock()


def emit(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", required=True)
    ap.add_argument("--mounts", type=int, default=1)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--requests", action="store_true")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    location = args.file.replace("\\", "\\\\").replace('"', '\\"')
    # A Matroska file, so every frame has its presentation time (RTP timestamps follow it).
    launch = ('( filesrc location="%s" ! matroskademux ! h264parse name=parse '
              '! rtph264pay name=pay0 pt=96 config-interval=-1 )' % location)
    clock = Gst.SystemClock.obtain()
    if clock.props.clock_type != Gst.ClockType.MONOTONIC:
        print("the system clock does not count CLOCK_MONOTONIC", file=sys.stderr)
        return 1

    def on_configure(factory, media, mount):
        pipeline = media.get_element()

        def probe(pad, info):
            buf = info.get_buffer()
            base = pipeline.get_base_time()
            # Frames prerolled before the pipeline plays have no base time yet: not stamped.
            ts = buf.pts
            if ts != Gst.CLOCK_TIME_NONE and base > 0:
                emit("STAMP %s %d %.6f" % (mount, round(ts / FRAME_NS), (base + ts) / 1e9))
            return Gst.PadProbeReturn.OK

        pipeline.get_by_name("parse").get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, probe)

    mounts = server.get_mount_points()
    for i in range(args.mounts):
        mount = "/s%d" % i
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        factory.set_shared(False)
        factory.connect("media-configure", on_configure, mount)
        mounts.add_factory(mount, factory)

    def on_request(client, context, method):
        try:
            mount = context.uri.abspath
        except AttributeError:
            mount = "?"
        emit("REQUEST %s %s %.6f" % (method, mount, time.time()))

    def on_client(server, client):
        for method in ("describe", "setup", "play"):
            client.connect("%s-request" % method, on_request, method.upper())

    if args.requests:
        server.connect("client-connected", on_client)

    if server.attach(None) == 0:
        print("cannot listen", file=sys.stderr)
        return 1
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    emit("READY %d" % server.get_bound_port())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
