#!/usr/bin/python3
"""Loopback RTSP server for tests, built on GStreamer's RTSP server.

Serves raw Annex-B H.264/H.265 files, raw MPEG-4 Part 2 (ffmpeg -f m4v) and Motion JPEG (ffmpeg -f
mjpeg) files, made by the tests with ffmpeg, at rtsp://127.0.0.1:<port>/<mount>.
Every client gets its own pipeline that plays the file once from its start, in real time.
A file that holds several sequences of different sizes one after the other is served as one
stream that changes resolution.

Usage:
  rtsp_server.py [--port N] [--user NAME:PASSWORD [--digest]] [--config-interval N] [--audio-first] \
                 --stream MOUNT=h264:FILE [--stream MOUNT=h265:FILE|mpeg4:FILE|mjpeg:FILE ...]

--port 0 (the default) picks a free port. Once listening the server prints "READY <port>" on
standard output. It ends on SIGTERM or SIGINT.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

LOOPBACK = "127.0.0.1"

# codec: (parser, payloader, ffmpeg's name of the raw format)
PAYLOADERS = {
    "h264": ("h264parse", "rtph264pay", "h264"),
    "h265": ("h265parse", "rtph265pay", "hevc"),
    "mpeg4": ("mpeg4videoparse", "rtpmp4vpay", "m4v"),
    "mjpeg": ("jpegparse", "rtpjpegpay", "mjpeg"),
}


def parse_stream(text):
    try:
        mount, rest = text.split("=", 1)
        codec, path = rest.split(":", 1)
    except ValueError:
        raise argparse.ArgumentTypeError("expected MOUNT=CODEC:FILE, got %r" % text)
    codec = codec.lower()
    if codec not in PAYLOADERS:
        raise argparse.ArgumentTypeError("codec must be one of %s, got %r" % (", ".join(PAYLOADERS), codec))
    if not mount.startswith("/"):
        mount = "/" + mount
    return mount, codec, path


def timed_copy(codec, path, fps, folder):
    """The raw file in Matroska with a timestamp for every picture (ffmpeg, no re-encoding).
    A raw Annex-B file has none: the parser gives no presentation times, every RTP packet
    then carries one timestamp and pictures leave unevenly (in pairs, then a gap)."""
    out = os.path.join(folder, "%d.mkv" % len(os.listdir(folder)))
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", PAYLOADERS[codec][2],
                    "-framerate", str(fps), "-i", path, "-c", "copy", out], check=True)
    return out


def launch_line(codec, path, fps, config_interval, audio_first):
    parser, payloader, _ = PAYLOADERS[codec]
    location = path.replace("\\", "\\\\").replace('"', '\\"')
    video_pay = "pay1" if audio_first else "pay0"
    # rtpjpegpay has no configuration to repeat (JPEG has a fixed payload type, 26).
    options = "pt=26" if codec == "mjpeg" else "pt=96 config-interval=%d" % config_interval
    video = ('filesrc location="%s" ! matroskademux ! %s ! %s name=%s %s'
             % (location, parser, payloader, video_pay, options))
    if not audio_first:
        return "( %s )" % video
    # A G.711 track announced before the video, as some cameras do.
    audio = ("audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 "
             "! alawenc ! rtppcmapay name=pay0 pt=8")
    return "( %s %s )" % (audio, video)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--stream", type=parse_stream, action="append", required=True)
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--config-interval", type=int, default=0,
                    help="parameter sets in-band every N s (-1: with every key frame, "
                         "0: only in the session description)")
    ap.add_argument("--audio-first", action="store_true",
                    help="announce a G.711 audio track before the video track")
    ap.add_argument("--user", help="NAME:PASSWORD required by basic authentication")
    ap.add_argument("--digest", action="store_true", help="ask for --user by digest authentication instead")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(LOOPBACK)
    server.set_service(str(args.port))

    if args.user:
        name, _, password = args.user.partition(":")
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", name)
        if args.digest:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(name, password, token)
        else:
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(name, password), token)
        server.set_auth(auth)

    mounts = server.get_mount_points()
    timed = tempfile.mkdtemp(prefix="rtsp-server-")
    for mount, codec, path in args.stream:
        factory = GstRtspServer.RTSPMediaFactory()
        media = timed_copy(codec, path, args.fps, timed)
        factory.set_launch(launch_line(codec, media, args.fps, args.config_interval, args.audio_first))
        factory.set_shared(False)
        if args.user:
            role = args.user.partition(":")[0]
            permissions = Gst.Structure.new_empty(role)
            permissions.set_value("media.factory.access", True)
            permissions.set_value("media.factory.construct", True)
            factory.add_role_from_structure(permissions)
        mounts.add_factory(mount, factory)

    if server.attach(None) == 0:
        print("cannot listen on %s:%d" % (LOOPBACK, args.port), file=sys.stderr)
        return 1

    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print("READY %d" % server.get_bound_port(), flush=True)
    try:
        loop.run()
    finally:
        shutil.rmtree(timed, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
