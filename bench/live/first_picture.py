#!/usr/bin/python3
"""Time from `real_play` to the first 1080p picture on the frame port, through the child, and
where it goes.

Each trial plays a new mount of the stamped RTSP server (a 1080p25 H.264 clip with a key
frame every second; every client gets its own pipeline from the clip's start), opens the
frame URL at full size as soon as the reply is in, and notes when the first whole picture
has arrived. The phases come from the moments the pieces note on their own:

  spawn     real_play sent -> the parent has started the child ("exec=>" in LumenDeck.log)
  ice       -> the child's Ice adapter is open ("Cx_SourceProcessService::start()" in Process.log)
            (a child taken from the spare: both end when it is taken, "taken from spare")
  ready     -> the parent's readiness probe has its heartbeat ("stream process ... ready")
  rtsp      -> the RTSP server has answered PLAY (DESCRIBE/SETUP/PLAY, seen by the server)
  analysis  -> the child's source has opened the stream ("StreamRtsp_Task::open_url(" in Process.log)
  keyframe  -> the first packet has reached the parent ("open_stream(codec" in LumenDeck.log)
  decode    -> the first picture is in the player's ring ("picture 1 (" in LumenDeck.log)
  frameport -> the first whole picture has arrived at the client

Log lines carry the wall clock (%D, microseconds); the client and the RTSP server note
time.time() too. A trial's phases are the differences between consecutive moments; a
moment a log does not show leaves its phase folded into the next.

  first_picture.py --stage <build>/stage [--trials 20] [--serve-cores 0-7] [--gap 1.5] [--spare 0|1]
"""
import argparse
import datetime
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import live_harness as lh  # noqa: E402

W, H = 1920, 1080
PICTURE = W * H * 3 // 2
PHASES = ["spawn", "ice", "ready", "rtsp", "analysis", "keyframe", "decode", "frameport"]
# The log line that marks the end of each phase, and the log that holds it.
MARKS = {
    "spawn": ("parent", r"exec=>"),
    "ice": ("child", r"Cx_SourceProcessService::start\(\)"),
    "ready": ("parent", r"stream process \d+ \(port \d+\) ready"),
    "analysis": ("child", r"StreamRtsp_Task::open_url\("),
    "keyframe": ("parent", r"open_stream\(codec"),
    "decode": ("parent", r"picture 1 \("),
}
STAMP = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}")


def make_clip(path, seconds):
    if os.path.exists(path):
        return
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (W, H), "-t", str(seconds), "-pix_fmt", "yuv420p",
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-g", "25", "-bf", "0",
                    "-f", "matroska", path + ".part"], check=True)
    os.rename(path + ".part", path)


def log_moments(path):
    """[(wall seconds, line)] of a log file."""
    out = []
    try:
        with open(path, "rb") as f:
            for raw in f:
                line = raw.decode("utf-8", "replace")
                m = STAMP.match(line)
                if m:
                    t = datetime.datetime.strptime(m.group(0), "%Y-%m-%d %H:%M:%S.%f").timestamp()
                    out.append((t, line))
    except OSError:
        pass
    return out


def first_after(moments, pattern, t0):
    rx = re.compile(pattern)
    for t, line in moments:
        if t >= t0 and rx.search(line):
            return t
    return None


class Server:
    """The stamped RTSP server, with the moments it answered each RTSP request."""

    def __init__(self, clip, mounts):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "stamped_rtsp_server.py"),
                                      "--file", clip, "--mounts", str(mounts), "--requests"],
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            raise RuntimeError("RTSP server did not start")
        self.port = int(line.split()[1])
        self.requests = {}
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "REQUEST":
                self.requests.setdefault((parts[2], parts[1]), float(parts[3]))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def first_picture(url, timeout=15):
    """The wall time the first whole full-size picture arrived, or None."""
    host_port, path = url[len("http://"):].split("/", 1)
    s = socket.create_connection(("127.0.0.1", int(host_port.split(":")[1])), timeout=timeout)
    try:
        s.sendall(("GET /%s&width=%d&height=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (path, W, H, host_port)).encode())
        f = s.makefile("rb", buffering=1 << 22)
        while f.readline() not in (b"\r\n", b""):
            pass
        while True:
            line = f.readline()
            if not line:
                return None
            size = int(line, 16)
            data = f.read(size + 2)
            if len(data) != size + 2:
                return None
            if size == 1024 + PICTURE:
                return time.time()
    finally:
        s.close()


def trial(host, server, i):
    t0 = time.time()
    reply = host.real_play("rtsp://127.0.0.1:%d/s%d" % (server.port, i), stream=i)
    if reply["error"] != 0:
        raise RuntimeError("real_play: %s" % reply)
    t_first = first_picture(reply["data"]["url"])
    sessid = reply["data"]["url"].split("sessid=")[1].split("&")[0]
    host.post("real_stop", {"sessid": sessid})
    return t0, t_first


def phases_of(t0, t_first, parent, child, server, mount):
    marks = {}
    for phase, (which, pattern) in MARKS.items():
        marks[phase] = first_after(parent if which == "parent" else child, pattern, t0)
    spare = first_after(parent, r"taken from spare", t0)
    if spare is not None and marks["ready"] is not None and spare <= marks["ready"]:
        marks["spawn"] = marks["ice"] = spare
    marks["rtsp"] = server.requests.get((mount, "PLAY"))
    marks["frameport"] = t_first
    out, last = {}, t0
    for phase in PHASES:
        t = marks.get(phase)
        if t is None or t < last:
            out[phase] = None
            continue
        out[phase] = (t - last) * 1000.0
        last = t
    out["total"] = (t_first - t0) * 1000.0 if t_first else None
    out["spare"] = spare is not None and marks["spawn"] == spare
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--out", default="/tmp/lumendeck-bench-first-picture")
    ap.add_argument("--trials", type=int, default=20)
    ap.add_argument("--gap", type=float, default=1.5, help="seconds between trials")
    ap.add_argument("--serve-cores", default="0-7")
    ap.add_argument("--ini", action="append", default=[], help="SECTION.key=value for configure.ini")
    ap.add_argument("--spare", choices=["0", "1"], help="the spare child setting (default: as staged)")
    args = ap.parse_args()
    lh.ARGS["stage"] = args.stage
    if args.spare is not None:
        # A copy of the staged tree with the setting changed.
        copy = os.path.join(args.out, "stage")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(args.stage, copy, symlinks=True)
        ini = os.path.join(copy, "private", "Codec", "StreamCodec", "StreamAdapter", "RemoteSessionSource",
                           "config", "configure.ini")
        with open(ini, "w") as f:
            f.write("[STREAM_PROCESS]\nspare_child=%s\n" % args.spare)
        lh.ARGS["stage"] = copy
    os.makedirs(args.out, exist_ok=True)
    lh.ARGS["artifacts"] = args.out
    if args.serve_cores:
        lo, hi = (int(v) for v in args.serve_cores.split("-"))
        rest = set(range(os.cpu_count() or 1)) - set(range(lo, hi + 1))
        if rest:
            os.sched_setaffinity(0, rest)
    clip = os.path.join(args.out, "gop1s_1080p25.mkv")
    make_clip(clip, 60)
    extra = {}
    for item in args.ini:
        key, value = item.split("=", 1)
        section, name = key.split(".", 1)
        extra.setdefault(section, {})[name] = value

    server = Server(clip, args.trials)
    host = lh.BridgeHost(extra_ini=extra, wrapper=["taskset", "-c", args.serve_cores] if args.serve_cores else [])
    rows = []
    try:
        host.start()
        time.sleep(2.0)
        runs = []
        for i in range(args.trials):
            runs.append((i,) + trial(host, server, i))
            time.sleep(args.gap)
        parent = log_moments(os.path.join(host.folder, "log", "LumenDeck.log"))
        child = log_moments(os.path.join(host.root, "private", "Codec", "Test", "log", "Process.log"))
        for i, t0, t_first in runs:
            row = phases_of(t0, t_first, parent, child, server, "/s%d" % i)
            rows.append(row)
            print(json.dumps({k: (round(v, 1) if isinstance(v, float) else v) for k, v in row.items()}), flush=True)
    finally:
        host.stop()
        server.stop()
    with open(os.path.join(args.out, "first_picture.json"), "w") as f:
        json.dump(rows, f, indent=1)

    def stat(key):
        values = sorted(r[key] for r in rows if r.get(key) is not None)
        if not values:
            return "-", "-"
        return "%.0f" % statistics.median(values), "%.0f" % values[min(len(values) - 1, int(0.9 * len(values)))]

    print()
    print("trials: %d, from the spare: %d" % (len(rows), sum(1 for r in rows if r.get("spare"))))
    print("| phase | median ms | p90 ms |")
    print("|---|---|---|")
    for key in PHASES + ["total"]:
        med, p90 = stat(key)
        print("| %s | %s | %s |" % (key, med, p90))


if __name__ == "__main__":
    main()
