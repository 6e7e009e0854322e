#!/usr/bin/python3
"""The hop through the child stream process: stream strategy 0 (direct) against 1 (every
stream through its own SourceProcessHost), one stream and 8 at once.

  /usr/bin/python3 run_bench.py --stage <build>/stage [--out /tmp/lumendeck-bench-child] [--streams 1,8]
                                [--window 10] [--warmup 3]

Needs a build with -DLUMENDECK_BENCH=ON, installed (`cmake --install`), ffmpeg, the
GStreamer RTSP server of tests/peers and a Python with python3-zeroc-ice (Debian's
/usr/bin/python3).

Two sources, each played by `childprocess_bench` (one process per run, MediaPipeline's player
from a private copy of the staged tree):
  rtsp:  a 1080p25 H.264 clip (testsrc2, 4 Mbit/s, key frame every 2 s, no B-frames) served by
         tests/peers/rtsp_server.py; every client gets its own pipeline from the clip's start.
  stamp: the benchmark's stamped source (installed into the copy as the table's AsterSource,
         protocol 26): 25 packets/s, 150 kB key frames every 50 packets and 20 kB others (about
         the 1080p clip's rate), each stamped with CLOCK_MONOTONIC when the source hands it
         over; the receiving sink notes the difference (per-packet latency).
Per run: time to first packet (from the opening call), packets/s per stream, CPU (user +
system, % of one core) of the driver plus its child processes over the window, RSS per child.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "peers")
sys.path.insert(0, PEERS)
try:
    import ice_common  # noqa: E402  (PeerProcess)
except ImportError as missing:
    sys.exit("%s: run this with /usr/bin/python3 (Debian's, with python3-zeroc-ice)" % missing)

STAMP_URL = "stamp:fps=25,key=150000,frame=20000,gop=50"
PROTOCOL = {"rtsp": 20002, "stamp": 26}


def make_clip(path, seconds):
    if os.path.exists(path):
        return
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc2=size=1920x1080:rate=25", "-t", str(seconds), "-pix_fmt", "yuv420p",
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "2M",
                    "-g", "50", "-bf", "0", "-f", "h264", path + ".part"], check=True)
    os.rename(path + ".part", path)


def bench_root(stage, folder):
    """A copy of the staged tree with the stamped source as AsterSource."""
    root = os.path.join(folder, "root")
    if os.path.exists(root):
        shutil.rmtree(root)
    shutil.copytree(os.path.join(stage, "private"), os.path.join(root, "private"), symlinks=True)
    target = os.path.join(root, "private", "Codec", "StreamCodec", "StreamAdapter", "AsterSource")
    os.makedirs(target, exist_ok=True)
    shutil.copy(os.path.join(stage, "bench", "childprocess", "AsterSource.so"), target)
    return root


def run(driver, root, source, url, strategy, streams, args):
    cmd = [driver, "--root", root, "--strategy", str(strategy), "--streams", str(streams),
           "--protocol", str(PROTOCOL[source]), "--url", url, "--warmup", str(args.warmup),
           "--window", str(args.window)]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True,
                         timeout=120, cwd=args.out).stdout
    lines = [l for l in out.splitlines() if l.startswith("{\"strategy\"")]
    if not lines:
        raise RuntimeError("no result from %s" % " ".join(cmd))
    r = json.loads(lines[-1])
    r["source"] = source
    return r


def row(r):
    n = r["streams"]
    cpu = (r["cpu_parent_pct"] + r["cpu_children_pct"]) / n
    rss = statistics.mean(r["rss_child_kib"]) / 1024 if r["rss_child_kib"] else 0.0
    lat = r["latency_ms"]
    return {"source": r["source"], "strategy": r["strategy"], "streams": n, "failed": r["failed"],
            "ttfp_ms": statistics.median(r["ttfp_ms"]), "ttfp_max_ms": max(r["ttfp_ms"]),
            "pps_min": min(r["packets_per_s"]), "pps_median": statistics.median(r["packets_per_s"]),
            "cpu_per_stream": cpu, "cpu_parent": r["cpu_parent_pct"], "cpu_children": r["cpu_children_pct"],
            "rss_child_mib": rss, "lat_p50": lat["p50"], "lat_p99": lat["p99"], "lat_max": lat["max"]}


def fmt(v, pattern):
    return "-" if v is None else format(v, pattern)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "lumendeck-bench-child"))
    ap.add_argument("--streams", default="1,8")
    ap.add_argument("--window", type=float, default=10)
    ap.add_argument("--warmup", type=float, default=3)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    stage = os.path.abspath(args.stage)
    driver = os.path.join(stage, "bench", "childprocess", "childprocess_bench")
    clip = os.path.join(args.out, "clip1080.h264")
    make_clip(clip, 90)
    root = bench_root(stage, args.out)
    server = ice_common.PeerProcess(["/usr/bin/python3", os.path.join(PEERS, "rtsp_server.py"), "--port", "0",
                                     "--stream", "live=h264:" + clip], timeout=30)
    rows = []
    try:
        rtsp_url = "rtsp://127.0.0.1:%d/live" % server.port
        for source, url in (("rtsp", rtsp_url), ("stamp", STAMP_URL)):
            for streams in [int(s) for s in args.streams.split(",")]:
                for strategy in (0, 1):
                    r = run(driver, root, source, url, strategy, streams, args)
                    rows.append(row(r))
                    print(json.dumps(r), flush=True)
    finally:
        server.stop()
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)

    print()
    print("| source | streams | strategy | first packet ms (median / max) | packets/s per stream (min / median) "
          "| CPU % per stream (parent + children) | RSS MiB per child | latency ms p50 / p99 / max |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %s | %d | %d | %s / %s | %s / %s | %s (%s + %s) | %s | %s / %s / %s |" % (
            r["source"], r["streams"], r["strategy"], fmt(r["ttfp_ms"], ".0f"), fmt(r["ttfp_max_ms"], ".0f"),
            fmt(r["pps_min"], ".1f"), fmt(r["pps_median"], ".1f"), fmt(r["cpu_per_stream"], ".1f"),
            fmt(r["cpu_parent"], ".1f"), fmt(r["cpu_children"], ".1f"),
            fmt(r["rss_child_mib"], ".1f") if r["strategy"] == 1 else "-",
            fmt(r["lat_p50"], ".2f"), fmt(r["lat_p99"], ".2f"), fmt(r["lat_max"], ".2f")))
    print()
    for source in ("rtsp", "stamp"):
        for streams in sorted({r["streams"] for r in rows}):
            pair = {r["strategy"]: r for r in rows if r["source"] == source and r["streams"] == streams}
            if 0 in pair and 1 in pair and pair[0]["cpu_per_stream"] > 0:
                extra = pair[1]["cpu_per_stream"] - pair[0]["cpu_per_stream"]
                print("%s, %d stream(s): the child costs %+.1f %% of a core per stream (%+.0f %% of the direct "
                      "route's CPU)" % (source, streams, extra, 100.0 * extra / pair[0]["cpu_per_stream"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
