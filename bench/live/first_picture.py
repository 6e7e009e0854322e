#!/usr/bin/python3
"""Time from `real_play` to the first 1080p picture on the frame port, through the child, and
where it goes.

Each trial plays a new mount of the stamped RTSP server (a 1080p25 H.264 clip with a key
frame every second; every client gets its own pipeline from the clip's start), opens the
frame URL at full size as soon as the reply is in, and notes when the first whole picture
has arrived. The phases come from the moments the pieces note on their own:

  spawn     real_play sent -> the parent has started the child ("exec=>" in LumenDeck.log)
  ice       -> the child's Ice adapter is open ("Endpoints:tcp ... -p <its port>" in Process.log,
            a millisecond after "Cx_SourceProcessService::start()")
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

Each moment is taken from the trial's own lines only: between its real_play and the next
trial's, and named by its own child (the port of "exec=>" or of "taken from spare"), session
(the sessid of the reply) or mount. The children share Process.log and each writes it a
buffer at a time (when the buffer is full, after a second without records, at exit), so one
child's records land in the file after the next child's, sometimes within a line: the logs
are cut into records at every stamp and sorted by time, and are read once every trial's
child has written its lines.

  first_picture.py --stage <build>/stage [--trials 20] [--serve-cores 0-7] [--gap 1.5] [--spare 0|1]
"""
import argparse
import bisect
import datetime
import glob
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
import run_bench as rb  # noqa: E402  (the cores split)

W, H = 1920, 1080
PICTURE = W * H * 3 // 2
PHASES = ["spawn", "ice", "ready", "rtsp", "analysis", "keyframe", "decode", "frameport"]
# The log lines that mark the end of each phase (the first found of them), the log that holds
# them and what names the trial in them: {port} the trial's child, {sessid} its session,
# {mount} its RTSP mount. A child's adapter opens half a millisecond after the child names its
# endpoint: that line stands in when another child's buffer has cut the first one in two.
MARKS = {
    "ice": ("child", [r"Endpoints:tcp -h \S+ -p {port}\b", r"setProperty=>Process\.Server:\S+ -h \S+ -p {port}\b"]),
    "ready": ("parent", [r"stream process \d+ \(port {port}\) ready"]),
    "analysis": ("child", [r"StreamRtsp_Task::open_url\(rtsp://[^)]*{mount}\)"]),
    "keyframe": ("parent", [r"\({sessid}\) open_stream\(codec"]),
    "decode": ("parent", [r"\({sessid}\) picture 1 \("]),
}
# How the parent starts the trial's child, or hands it the spare: the first of the two.
CHILD_START = re.compile(r"exec=>\S*SourceProcessHost (\d+)|stream process \d+ \(port (\d+)\) (taken from spare)")
STAMP = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}")


def make_clip(path, seconds):
    if os.path.exists(path):
        return
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (W, H), "-t", str(seconds), "-pix_fmt", "yuv420p",
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-g", "25", "-bf", "0",
                    "-f", "matroska", path + ".part"], check=True)
    os.rename(path + ".part", path)


def log_records(paths):
    """[(wall seconds, text)] of the records of log files, in time order. A record runs from
    its stamp to the next stamp, wherever that stands: a buffer of another process may have
    been written in the middle of a line."""
    out = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        stamps = list(STAMP.finditer(text))
        for m, end in zip(stamps, [n.start() for n in stamps[1:]] + [len(text)]):
            t = datetime.datetime.strptime(m.group(0), "%Y-%m-%d %H:%M:%S.%f").timestamp()
            out.append((t, text[m.end():end]))
    out.sort(key=lambda r: r[0])
    return out


def first_in(records, pattern, start, end):
    """(time, match) of the first record in [start, end) that matches, or (None, None)."""
    rx = re.compile(pattern) if isinstance(pattern, str) else pattern
    for i in range(bisect.bisect_left(records, start, key=lambda r: r[0]), len(records)):
        t, text = records[i]
        if t >= end:
            break
        m = rx.search(text)
        if m:
            return t, m
    return None, None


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


class Trial:
    def __init__(self, i, t0, t_first, sessid):
        self.mount = "/s%d" % i
        self.t0, self.t_first, self.sessid = t0, t_first, sessid
        self.t_end = float("inf")  # the next trial's start


def trial(host, server, i):
    t0 = time.time()
    reply = host.real_play("rtsp://127.0.0.1:%d/s%d" % (server.port, i), stream=i)
    if reply["error"] != 0:
        raise RuntimeError("real_play: %s" % reply)
    t_first = first_picture(reply["data"]["url"])
    sessid = reply["data"]["url"].split("sessid=")[1].split("&")[0]
    host.post("real_stop", {"sessid": sessid})
    return Trial(i, t0, t_first, sessid)


def child_of(run, parent):
    """(time, port, taken from the spare) of how the parent gave the trial its child."""
    t, m = first_in(parent, CHILD_START, run.t0, run.t_end)
    if m is None:
        return None, None, False
    return t, m.group(1) or m.group(2), m.group(3) is not None


def mark(phase, run, port, parent, child, start=None):
    """The moment the trial's line of `phase` was logged, or None."""
    which, patterns = MARKS[phase]
    if port is None and any("{port}" in p for p in patterns):
        return None
    names = {"port": port, "sessid": run.sessid, "mount": re.escape(run.mount)}
    for pattern in patterns:
        t = first_in(parent if which == "parent" else child, pattern.format(**names),
                     run.t0 if start is None else start, run.t_end)[0]
        if t is not None:
            return t
    return None


def read_logs(host, runs, limit=15.0):
    """(parent records, child records) once every trial's child and session have written
    their lines (a child writes its last buffer when it ends), or after `limit` seconds."""
    deadline = time.monotonic() + limit
    child_logs = os.path.join(host.root, "private", "Codec", "Test", "log", "Process*.log")
    while True:
        parent = log_records([os.path.join(host.folder, "log", "LumenDeck.log")])
        child = log_records(sorted(glob.glob(child_logs)))
        missing = []
        for run in runs:
            _, port, _ = child_of(run, parent)
            # A spare child opened its adapter before the trial began.
            if mark("ice", run, port, parent, child, start=0) is None or mark("decode", run, port, parent, child) is None:
                missing.append(run.mount)
        if not missing:
            return parent, child
        if time.monotonic() > deadline:
            print("the logs lack lines of %s" % " ".join(missing), file=sys.stderr)
            return parent, child
        time.sleep(0.2)


def phases_of(run, parent, child, server):
    t_child, port, spare = child_of(run, parent)
    marks = {phase: mark(phase, run, port, parent, child) for phase in MARKS}
    marks["spawn"] = t_child
    if spare:
        marks["ice"] = t_child  # its adapter opened before this trial began
    marks["rtsp"] = server.requests.get((run.mount, "PLAY"))
    marks["frameport"] = run.t_first
    out, last, early = {}, run.t0, {}
    for phase in PHASES:
        t = marks.get(phase)
        if t is None or t < last:
            out[phase] = None
            if t is not None:
                early[phase] = round((last - t) * 1000.0, 1)
            continue
        out[phase] = (t - last) * 1000.0
        last = t
    out["total"] = (run.t_first - run.t0) * 1000.0 if run.t_first else None
    out["spare"] = spare
    out["early_ms"] = early  # moments noted before the one of the phase before them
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
    rb.keep_off_serve_cores(args.serve_cores)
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
            runs.append(trial(host, server, i))
            time.sleep(args.gap)
        for run, later in zip(runs, runs[1:]):
            run.t_end = later.t0
        parent, child = read_logs(host, runs)
        for run in runs:
            row = phases_of(run, parent, child, server)
            rows.append(row)
            print(json.dumps(dict({k: (round(v, 1) if isinstance(v, float) else v) for k, v in row.items()},
                                  mount=run.mount)), flush=True)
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
    # A moment missing from the logs, or noted before the one of the phase before it (the child
    # logs its opened stream before the RTSP server's PLAY handler takes its time; the frame
    # port can send a picture before the decoder's log line is stamped), folds its phase
    # into the next.
    for key in PHASES:
        missing = sum(1 for r in rows if r.get(key) is None and key not in r.get("early_ms", {}))
        early = [r["early_ms"][key] for r in rows if key in r.get("early_ms", {})]
        if missing or early:
            print("%s: missing in %d trials, before the phase before it in %d (by at most %s ms)" %
                  (key, missing, len(early), max(early) if early else 0))
    print("| phase | median ms | p90 ms |")
    print("|---|---|---|")
    for key in PHASES + ["total"]:
        med, p90 = stat(key)
        print("| %s | %s | %s |" % (key, med, p90))


if __name__ == "__main__":
    main()
