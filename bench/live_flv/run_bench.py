#!/usr/bin/python3
"""The live FLV stream (`live`) through BridgeHost against `ffmpeg -c copy -f flv -`.

For N = 1 and 16 (--readers) simultaneous 1080p25 RTSP streams:
  bridge: N pages, each posting `live` for its own stream to the staged BridgeHost and reading
          the chunked FLV body;
  ffmpeg: N `ffmpeg -rtsp_transport tcp -i rtsp://... -c copy -f flv -` processes, each read
          the same way from its standard output (a pipe);
  ffmpeg_tcp (with --modes): the same, its standard output a loopback TCP connection, the
          transport `live` has.
The routes run side by side (N readers of each at once, one stream each), so that all of
them see the same load of the machine. Measured over a window after a warm-up: the latency from the moment the source sends a frame
to the moment its whole FLV tag has arrived at the reader, and the CPU (user + system, in %
of one core) per reader of the serving processes (BridgeHost, or the ffmpeg processes).

The source is bench/live's stamped one: every frame of the clip carries its frame number as a
bar code and stamped_rtsp_server.py logs when it sends each frame (CLOCK_MONOTONIC). A
reader notes when each video tag has arrived and keeps the FLV; afterwards ffmpeg decodes
it and the bar code of each picture names the frame of that tag.

The serving processes run on --serve-cores (default 0-7), the RTSP server and the readers on
the other cores. BridgeHost's command port is moved off 3080 ([TEST] command_port), which
other test runs on the machine probe while they wait for it.

  run_bench.py --stage <build>/stage [--out <folder>] [--readers 1,16] [--window 20]
"""
import argparse
import importlib.util
import json
import multiprocessing
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import live_harness as lh  # noqa: E402

# bench/live's clip, stamped server and process accounting.
_spec = importlib.util.spec_from_file_location("live_bench", os.path.join(ROOT, "bench", "live", "run_bench.py"))
live_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(live_bench)

W, BAR_ROWS = live_bench.W, 32


def live_request(url):
    body = json.dumps({"protocol": lh.PROTOCOL_RTSP, "url": url}).encode()
    return (("POST /lumendeck/live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
             "Content-Length: %d\r\n\r\n" % (lh.COMMAND_PORT, len(body))).encode() + body)


class TagClock:
    """Splits FLV bytes into tags as they arrive, notes when each video tag is complete and
    keeps the header and the complete tags in `out`."""

    def __init__(self, out):
        self.out = out
        self.buf = b""
        self.header_done = False
        self.video = []  # (timestamp ms, arrival)

    def feed(self, data, now):
        self.buf += data
        if not self.header_done:
            if len(self.buf) < 13:
                return
            offset = struct.unpack(">I", self.buf[5:9])[0]
            self.out.write(self.buf[:offset + 4])
            self.buf = self.buf[offset + 4:]
            self.header_done = True
        while len(self.buf) >= 11:
            size = int.from_bytes(self.buf[1:4], "big")
            if len(self.buf) < 11 + size + 4:
                return
            kind = self.buf[0]
            ts = int.from_bytes(self.buf[4:7], "big") | (self.buf[7] << 24)
            # Video tags that carry a picture (not the AVC sequence header).
            if kind == 9 and not (self.buf[11] & 0x0F == 7 and self.buf[12] == 0):
                self.video.append((ts, now))
            self.out.write(self.buf[:11 + size + 4])
            self.buf = self.buf[11 + size + 4:]


def bridge_reader(url, seconds, path, results):
    clock_ = None
    try:
        s = socket.create_connection(("127.0.0.1", lh.COMMAND_PORT), timeout=30)
        s.sendall(live_request(url))
        buf = b""
        while b"\r\n\r\n" not in buf:
            part = s.recv(65536)
            if not part:
                raise RuntimeError("no head")
            buf += part
        head, _, buf = buf.partition(b"\r\n\r\n")
        with open(path, "wb") as out:
            clock_ = TagClock(out)
            end = time.monotonic() + seconds
            chunk_left = 0  # body bytes left in the current chunk
            while time.monotonic() < end:
                # Unframe the chunked body.
                while True:
                    if chunk_left == 0:
                        eol = buf.find(b"\r\n")
                        if eol < 0:
                            break
                        line = buf[:eol]
                        if not line:  # the CR LF after a chunk
                            buf = buf[2:]
                            continue
                        chunk_left = int(line, 16)
                        buf = buf[eol + 2:]
                        if chunk_left == 0:
                            end = 0
                            break
                    if not buf:
                        break
                    take = buf[:chunk_left]
                    buf = buf[len(take):]
                    chunk_left -= len(take)
                    clock_.feed(take, time.monotonic())
                if end == 0:
                    break
                part = s.recv(1 << 20)
                if not part:
                    break
                buf += part
        s.close()
    finally:
        results.put((url, clock_.video if clock_ else []))


def ffmpeg_reader(rtsp, seconds, cores, path, results, pids, over_tcp=False):
    """ffmpeg's FLV on its standard output: a pipe, or with `over_tcp` a loopback TCP
    connection (the transport `live` has), read by this process."""
    args = ["ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", rtsp,
            "-c", "copy", "-f", "flv", "-"]
    if cores:
        args = ["taskset", "-c", cores] + args
    if over_tcp:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        theirs = socket.create_connection(listener.getsockname())
        ours, _ = listener.accept()
        listener.close()
        p = subprocess.Popen(args, stdout=theirs.fileno())
        theirs.close()
        source = ours.fileno()
    else:
        p = subprocess.Popen(args, stdout=subprocess.PIPE, bufsize=0)
        source = p.stdout.fileno()
    pids.put((rtsp, p.pid))
    clock_ = None
    try:
        with open(path, "wb") as out:
            clock_ = TagClock(out)
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                part = os.read(source, 1 << 20)
                if not part:
                    break
                clock_.feed(part, time.monotonic())
    finally:
        p.kill()
        p.wait()
        results.put((rtsp, clock_.video if clock_ else []))


def frame_numbers(path):
    """(tag timestamp ms, frame number) of every picture ffmpeg decodes from the FLV."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts",
                            "-of", "csv=p=0", path], capture_output=True, text=True)
    pts = [int(line.split(",")[0]) for line in probe.stdout.split() if line.split(",")[0].lstrip("-").isdigit()]
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                          "-vf", "crop=%d:%d:0:0" % (W, BAR_ROWS), "-pix_fmt", "gray", "-f", "rawvideo", "-"],
                         capture_output=True).stdout
    size = W * BAR_ROWS
    numbers = [live_bench.frame_number(raw[i:i + size]) for i in range(0, len(raw) - size + 1, size)]
    return list(zip(pts, numbers)) if len(pts) == len(numbers) else []


def summarise(mode, n, readers, stamps, t0, t1, cpu):
    latencies, unmatched = [], 0
    for mount, arrivals, path in readers:
        by_ts = dict(arrivals)
        for ts, k in frame_numbers(path):
            arrived, sent = by_ts.get(ts), stamps.get((mount, k))
            if arrived is None or sent is None:
                unmatched += 1
                continue
            if t0 <= arrived <= t1:
                latencies.append((arrived - sent) * 1000.0)
    latencies.sort()

    def pct(p):
        return latencies[min(len(latencies) - 1, int(p / 100.0 * len(latencies)))] if latencies else float("nan")

    return {"mode": mode, "readers": n, "cpu_percent_per_reader": cpu / (t1 - t0) * 100.0 / n,
            "latency_ms_p50": pct(50), "latency_ms_p99": pct(99), "latency_ms_max": latencies[-1] if latencies else 0,
            "samples": len(latencies), "unmatched": unmatched,
            "tags_per_s_per_reader": sum(1 for _, a, _ in readers for _, t in a if t0 <= t <= t1) / (t1 - t0) / n}


def run(modes, n, clip, args):
    """N readers of each mode at the same time (so all see the same load of the machine), one
    stamped stream each; a summary row per mode."""
    server = live_bench.StampedServer(clip, n * len(modes))
    host = None
    try:
        results, pid_queue = multiprocessing.Queue(), multiprocessing.Queue()
        total = args.warmup + args.window + 2
        readers, plan = [], []  # plan: (mode, mount index, path)
        for m, mode in enumerate(modes):
            for i in range(n):
                k = m * n + i
                path = os.path.join(args.out, "%s_%d_%d.flv" % (mode, n, i))
                plan.append((mode, k, path))
                if mode == "bridge":
                    if not host:
                        host = lh.BridgeHost(extra_ini={"TEST": {"command_port": str(lh.COMMAND_PORT)}},
                                             wrapper=["taskset", "-c", args.serve_cores] if args.serve_cores else [])
                        host.start()
                    readers.append(multiprocessing.Process(target=bridge_reader,
                                                           args=(server.url(k), total, path, results)))
                else:
                    readers.append(multiprocessing.Process(target=ffmpeg_reader,
                                                           args=(server.url(k), total, args.serve_cores, path,
                                                                 results, pid_queue, mode == "ffmpeg_tcp")))
        for r in readers:
            r.start()
        ffmpeg_count = sum(1 for mode, _, _ in plan if mode != "bridge")
        ffmpeg_pids = {}
        for _ in range(ffmpeg_count):
            url, pid = pid_queue.get(timeout=30)
            ffmpeg_pids[url] = pid

        def pids_of(mode):
            if mode == "bridge":
                return live_bench.tree(host.proc.pid)
            return [ffmpeg_pids[server.url(k)] for m, k, _ in plan if m == mode]

        time.sleep(args.warmup)
        cpu0 = {mode: live_bench.cpu_seconds(pids_of(mode)) for mode in modes}
        t0 = time.monotonic()
        time.sleep(args.window)
        cpu1 = {mode: live_bench.cpu_seconds(pids_of(mode)) for mode in modes}
        t1 = time.monotonic()
        by_url = dict(results.get(timeout=total + 60) for _ in readers)
        for r in readers:
            r.join()
        stamps = dict(server.stamps)
        rows = []
        for mode in modes:
            mine = [("/s%d" % k, by_url.get(server.url(k), []), path) for m, k, path in plan if m == mode]
            rows.append(summarise(mode, n, mine, stamps, t0, t1, cpu1[mode] - cpu0[mode]))
        return rows
    finally:
        if host:
            host.stop()
        server.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--out", default="/tmp/lumendeck-bench-live-flv")
    ap.add_argument("--readers", default="1,16")
    ap.add_argument("--warmup", type=float, default=5.0)
    ap.add_argument("--window", type=float, default=20.0)
    ap.add_argument("--serve-cores", default="0-7", help="cores of BridgeHost or ffmpeg ('' for all)")
    ap.add_argument("--modes", default="bridge,ffmpeg")
    args = ap.parse_args()
    lh.ARGS["stage"] = args.stage
    # A command port of its own: other test runs on this machine probe 3080 while they wait for
    # it, and each probe would cost this BridgeHost a connection thread inside the window.
    lh.COMMAND_PORT = lh.free_port()
    os.makedirs(args.out, exist_ok=True)
    lh.ARGS["artifacts"] = args.out

    live_bench.keep_off_serve_cores(args.serve_cores)
    clip = os.path.join(args.out, "stamped_1080p25.mkv")
    live_bench.make_clip(clip, int(args.warmup + args.window + 30))

    rows = []
    for n in (int(v) for v in args.readers.split(",")):
        for row in run(args.modes.split(","), n, clip, args):
            rows.append(row)
            print(json.dumps(row), flush=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)

    print()
    print("| readers | route | tags/s per reader | CPU % per reader | latency ms p50 / p99 / max | samples |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| %d | %s | %.1f | %.2f | %.1f / %.1f / %.1f | %d |" % (
            r["readers"], r["mode"], r["tags_per_s_per_reader"], r["cpu_percent_per_reader"], r["latency_ms_p50"],
            r["latency_ms_p99"], r["latency_ms_max"], r["samples"]))
    by = {(r["mode"], r["readers"]): r for r in rows}
    for n in sorted({r["readers"] for r in rows}):
        b, f = by.get(("bridge", n)), by.get(("ffmpeg", n))
        if b and f and f["cpu_percent_per_reader"] > 0:
            print("N=%d: CPU bridge/ffmpeg = %.2f" % (n, b["cpu_percent_per_reader"] / f["cpu_percent_per_reader"]))


if __name__ == "__main__":
    main()
