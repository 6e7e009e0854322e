#!/usr/bin/python3
"""Live sessions through BridgeHost against a bare ffmpeg pull of the same streams.

For N = 1, 4, 16 (--sessions) simultaneous 1080p25 RTSP streams:
  bridge: N sessions through the staged BridgeHost (real_play; the default route through one
          child stream process each), each pulled at full size (I420) by its own frame-port
          client process;
  ffmpeg: N `ffmpeg -rtsp_transport tcp -i rtsp://... -f rawvideo -pix_fmt yuv420p -` pulls,
          each read by its own process.
Measured over a window after a warm-up: delivered pictures/s per session, CPU (user+system,
in % of one core) and RSS per session of the serving processes (BridgeHost and its children,
or the ffmpeg processes), and the latency from the moment the source emits a frame to the
moment the whole picture has arrived at the client.

The source is stamped: every frame of the clip carries its frame number as a bar code (16
blocks of 120 x 32 pixels along the top, white = 1, bit 0 at the left), and the RTSP server
logs when each frame leaves its synchronising element (stamped_rtsp_server.py); the clients
read the number back from the picture. Clocks: CLOCK_MONOTONIC on one machine.

The serving processes run on --serve-cores (default 0-7: "8 cores"), the RTSP server and the
clients on the others.

  run_bench.py --stage <build>/stage [--out <folder>] [--sessions 1,4,16] [--window 20]
  run_bench.py --stage main=<tree> --stage new=<tree> --rounds 2 ...   trees side by side, alternating
"""
import argparse
import json
import multiprocessing
import os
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
BITS, BLOCK, BAR_ROW = 16, 120, 16
CLK_TCK = os.sysconf("SC_CLK_TCK")


def make_clip(path, seconds):
    if os.path.exists(path):
        return
    graph = ("testsrc2=size=%dx%d:rate=25[base];"
             "color=c=black:size=%dx32:rate=25,format=yuv420p,"
             "geq=lum='if(mod(floor(N/pow(2\\,floor(X/%d)))\\,2)\\,235\\,16)':cb=128:cr=128[bar];"
             "[base][bar]overlay=0:0:shortest=1,format=yuv420p" % (W, H, W, BLOCK))
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-filter_complex", graph, "-t", str(seconds),
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "2M",
                    "-g", "50", "-bf", "0", "-f", "matroska", path + ".part"], check=True)
    os.rename(path + ".part", path)


def frame_number(picture, offset=0):
    n = 0
    base = offset + BAR_ROW * W
    for bit in range(BITS):
        if picture[base + bit * BLOCK + BLOCK // 2] > 128:
            n |= 1 << bit
    return n


# -- processes -----------------------------------------------------------------------------

def cores_of(listing):
    """The cores a taskset-style list names ("0-7", "8-9,12")."""
    out = set()
    for part in listing.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def keep_off_serve_cores(serve_cores):
    """Moves this process (and the RTSP server and clients it starts) off the serving cores,
    onto the others it may run on: an outer `taskset` bounds the whole bench."""
    if not serve_cores:
        return
    rest = os.sched_getaffinity(0) - cores_of(serve_cores)
    if rest:
        os.sched_setaffinity(0, rest)


def tree(pid):
    """pid and all its descendants."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(lh.children_of(p))
    return out


def cpu_seconds(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / CLK_TCK


def summed_kib_field(pids, proc_file, field):
    """`field` (a kB figure) of /proc/<pid>/<proc_file>, summed over `pids`, in MiB."""
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/%s" % (p, proc_file)) as f:
                for line in f:
                    if line.startswith(field):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def rss_mib(pids):
    return summed_kib_field(pids, "status", "VmRSS:")


def pss_mib(pids):
    """Proportional set size: shared library pages split among the processes that map them
    (RSS counts them once in every child)."""
    return summed_kib_field(pids, "smaps_rollup", "Pss:")


def keep_smaps(pids, args):
    """With --smaps, copies each serving process's /proc/<pid>/smaps into the output folder
    (the memory breakdown of bench/live/README.md comes from these)."""
    if not args.smaps:
        return
    for p in pids:
        try:
            with open("/proc/%d/smaps" % p) as f, open(os.path.join(args.out, "smaps_%d.txt" % p), "w") as out:
                out.write(f.read())
        except OSError:
            pass


class StampedServer:
    def __init__(self, clip, mounts):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "stamped_rtsp_server.py"),
                                      "--file", clip, "--mounts", str(mounts)],
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            raise RuntimeError("stamped RTSP server did not start")
        self.port = int(line.split()[1])
        self.stamps = {}
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "STAMP":
                self.stamps.setdefault((parts[1], int(parts[2])), float(parts[3]))

    def url(self, i):
        return "rtsp://127.0.0.1:%d/s%d" % (self.port, i)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def frame_port_client(url, seconds, results):
    """Reads chunks for `seconds`; puts [(frame number, arrival time)] into `results`."""
    seen = []
    try:
        host_port, path = url[len("http://"):].split("/", 1)
        port = int(host_port.split(":")[1])
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (path, host_port)).encode())
        f = s.makefile("rb", buffering=1 << 22)
        while f.readline() not in (b"\r\n", b""):
            pass
        buf = bytearray(1024 + PICTURE + 2)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            line = f.readline()
            if not line:
                break
            size = int(line, 16)
            view = memoryview(buf)[:size + 2]
            if f.readinto(view) != size + 2:
                break
            now = time.monotonic()
            if size == 1024 + PICTURE:
                seen.append((frame_number(buf, 1024), now))
        s.close()
    finally:
        results.put((url, seen))


def ffmpeg_client(rtsp, seconds, cores, results, pids):
    args = ["ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", rtsp,
            "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"]
    if cores:
        args = ["taskset", "-c", cores] + args
    p = subprocess.Popen(args, stdout=subprocess.PIPE, bufsize=0)
    pids.put(p.pid)
    seen = []
    buf = bytearray(PICTURE)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            view = memoryview(buf)
            got = 0
            while got < PICTURE:
                n = p.stdout.readinto(view[got:])
                if not n:
                    break
                got += n
            if got < PICTURE:
                break
            seen.append((frame_number(buf), time.monotonic()))
    finally:
        p.kill()
        p.wait()
        results.put((rtsp, seen))


# -- one run -------------------------------------------------------------------------------

def summarise(mode, n, sessions, stamps, t0, t1, cpu, rss, pss, extra=None, dump=None):
    fps, latencies, gaps = [], [], 0
    if dump:
        with open(dump, "w") as f:
            for mount, seen in sessions:
                for k, t in seen:
                    sent = stamps.get((mount, k))
                    if sent is not None:
                        f.write("%s %d %.6f %.3f\n" % (mount, k, t, (t - sent) * 1000.0))
    for mount, seen in sessions:
        window = [(k, t) for k, t in seen if t0 <= t <= t1]
        fps.append(len(window) / (t1 - t0))
        for (k1, _), (k2, _) in zip(window, window[1:]):
            gaps += max(0, k2 - k1 - 1)
        for k, t in window:
            sent = stamps.get((mount, k))
            if sent is not None:
                latencies.append((t - sent) * 1000.0)
    latencies.sort()

    def pct(p):
        return latencies[min(len(latencies) - 1, int(p / 100.0 * len(latencies)))] if latencies else float("nan")

    row = {
        "mode": mode, "sessions": n,
        "fps_min": min(fps) if fps else 0.0, "fps_median": statistics.median(fps) if fps else 0.0,
        "skipped_frames": gaps,
        "cpu_percent_per_session": cpu / (t1 - t0) * 100.0 / n,
        "rss_mib_per_session": rss / n,
        "pss_mib_per_session": pss / n,
        "latency_ms_p50": pct(50), "latency_ms_p99": pct(99), "latency_ms_max": latencies[-1] if latencies else 0,
        "latency_samples": len(latencies),
    }
    row.update(extra or {})
    return row


def run_bridge(n, clip, args, tag=""):
    server = StampedServer(clip, n)
    wrapper = ["taskset", "-c", args.serve_cores] if args.serve_cores else []
    host = lh.BridgeHost(wrapper=wrapper)
    try:
        host.start()
        idle_rss = rss_mib(tree(host.proc.pid))
        urls = []
        for i in range(n):
            reply = host.real_play(server.url(i), stream=i)
            if reply["error"] != 0:
                raise RuntimeError("real_play: %s" % reply)
            urls.append((reply["data"]["url"] + "&width=%d&height=%d" % (W, H), "/s%d" % i))
        results = multiprocessing.Queue()
        total = args.warmup + args.window + 2
        clients = [multiprocessing.Process(target=frame_port_client, args=(u, total, results)) for u, _ in urls]
        start = time.monotonic()
        for c in clients:
            c.start()
        time.sleep(args.warmup)
        pids = tree(host.proc.pid)
        cpu0, t0 = cpu_seconds(pids), time.monotonic()
        time.sleep(args.window)
        pids = tree(host.proc.pid)
        cpu1, t1 = cpu_seconds(pids), time.monotonic()
        rss, pss = rss_mib(pids), pss_mib(pids)
        keep_smaps(pids, args)
        children = len(pids) - 1
        by_url = dict(results.get(timeout=total + 60) for _ in clients)
        for c in clients:
            c.join()
        sessions = [(mount, by_url.get(u, [])) for u, mount in urls]
        time.sleep(0.5)
        return summarise("bridge", n, sessions, dict(server.stamps), t0, t1, cpu1 - cpu0, rss, pss,
                         {"child_processes": children, "idle_rss_mib": idle_rss,
                          "startup_s": round(t0 - start - args.warmup, 3)},
                         os.path.join(args.out, "latency_bridge%s_%d.txt" % (tag, n)))
    finally:
        host.stop()
        server.stop()


def run_ffmpeg(n, clip, args, tag=""):
    server = StampedServer(clip, n)
    try:
        results, pid_queue = multiprocessing.Queue(), multiprocessing.Queue()
        total = args.warmup + args.window + 2
        clients = [multiprocessing.Process(target=ffmpeg_client,
                                           args=(server.url(i), total, args.serve_cores, results, pid_queue))
                   for i in range(n)]
        for c in clients:
            c.start()
        pids = [pid_queue.get(timeout=30) for _ in clients]
        time.sleep(args.warmup)
        cpu0, t0 = cpu_seconds(pids), time.monotonic()
        time.sleep(args.window)
        cpu1, t1 = cpu_seconds(pids), time.monotonic()
        rss, pss = rss_mib(pids), pss_mib(pids)
        by_url = dict(results.get(timeout=total + 60) for _ in clients)
        for c in clients:
            c.join()
        sessions = [("/s%d" % i, by_url.get(server.url(i), [])) for i in range(n)]
        return summarise("ffmpeg", n, sessions, dict(server.stamps), t0, t1, cpu1 - cpu0, rss, pss,
                         dump=os.path.join(args.out, "latency_ffmpeg%s_%d.txt" % (tag, n)))
    finally:
        server.stop()


def parse_stages(values):
    """--stage [label=]dir, once or more: [(label, dir)] (the label empty for a single tree)."""
    stages = []
    for value in values:
        label, sep, path = value.partition("=")
        stages.append((label, path) if sep else ("", value))
    if len(stages) > 1 and any(not label for label, _ in stages):
        raise SystemExit("several trees need a label each: --stage main=DIR --stage new=DIR")
    return stages


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True, action="append",
                    help="the staged tree; [label=]dir, given more than once to run trees side by side")
    ap.add_argument("--out", default="/tmp/lumendeck-bench-live")
    ap.add_argument("--sessions", default="1,4,16")
    ap.add_argument("--warmup", type=float, default=6.0)
    ap.add_argument("--window", type=float, default=20.0)
    ap.add_argument("--rounds", type=int, default=1,
                    help="runs of every route per session count, one route after the other (alternating)")
    ap.add_argument("--serve-cores", default="0-7", help="cores of BridgeHost or ffmpeg ('' for all)")
    ap.add_argument("--modes", default="bridge,ffmpeg")
    ap.add_argument("--smaps", action="store_true", help="keep every serving process's smaps in --out")
    args = ap.parse_args()
    stages = parse_stages(args.stage)
    os.makedirs(args.out, exist_ok=True)
    lh.ARGS["artifacts"] = args.out

    keep_off_serve_cores(args.serve_cores)
    clip = os.path.join(args.out, "stamped_1080p25.mkv")
    make_clip(clip, int(args.warmup + args.window + 30))

    rows = []
    for n in (int(v) for v in args.sessions.split(",")):
        for round_ in range(1, args.rounds + 1):
            tag = "_r%d" % round_ if args.rounds > 1 else ""
            for mode in args.modes.split(","):
                for label, stage in (stages if mode == "bridge" else [("", None)]):
                    if mode == "bridge":
                        lh.ARGS["stage"] = stage
                        row = run_bridge(n, clip, args, ("_" + label if label else "") + tag)
                        row["mode"] = "bridge " + label if label else "bridge"
                    else:
                        row = run_ffmpeg(n, clip, args, tag)
                    row["round"] = round_
                    rows.append(row)
                    print(json.dumps(row), flush=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)

    print()
    print("| sessions | route | pictures/s per session (min / median) | skipped | CPU % per session | "
          "RSS (PSS) MiB per session | latency ms p50 / p99 / max |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %d | %s | %.1f / %.1f | %d | %.1f | %.1f (%.1f) | %.0f / %.0f / %.0f |" % (
            r["sessions"], r["mode"], r["fps_min"], r["fps_median"], r["skipped_frames"],
            r["cpu_percent_per_session"], r["rss_mib_per_session"], r["pss_mib_per_session"],
            r["latency_ms_p50"], r["latency_ms_p99"],
            r["latency_ms_max"]))
    # Each tree against the ffmpeg pull of its own round.
    for r in rows:
        f = next((o for o in rows if o["mode"] == "ffmpeg" and o["sessions"] == r["sessions"]
                  and o["round"] == r["round"]), None)
        if r["mode"] != "ffmpeg" and f and f["cpu_percent_per_session"] > 0:
            print("N=%d round %d: CPU %s/ffmpeg = %.2f" % (r["sessions"], r["round"], r["mode"],
                                                           r["cpu_percent_per_session"] / f["cpu_percent_per_session"]))


if __name__ == "__main__":
    main()
