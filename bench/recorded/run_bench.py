#!/usr/bin/python3
"""Recorded video and downloads through BridgeHost.

  seek:     record_set_pos to the first picture of the new position (a chunk of the frame
            port whose record_pos is within one GOP of the asked point), p50 / p99 over
            --seeks seeks to random points of a recorded 1080p25 range (1 s GOP), played from
            the Python SessionVideoV2 server (tests/peers/fake_video_server.py);
  download: a 10-minute 1080p range served as fast as the server can send, downloaded to
            .mp4 below <out>/downloads, BridgeHost's download root for the run (download_start
            until download_status says 100), in MB/s and CPU seconds per
            MB of BridgeHost and its children, against `ffmpeg -i <the same Annex B clip> -c copy
            out.mp4`;
  cpu:      CPU per picture of a recorded session against a live session of the same clip
            (real_play from the GStreamer RTSP server, routed through the child stream
            process), both pulled at full size from the frame port for --window seconds.

  /usr/bin/python3 run_bench.py --stage <build>/test-stage [--out <folder>] [--parts seek,download,cpu]
                  [--seeks 50]
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "live"))
import live_harness as lh  # noqa: E402
from run_bench import cpu_seconds, tree  # noqa: E402  (bench/live)

W, H = 1920, 1080
DAY = "2024-05-01"
RANGE_START = DAY + " 10:00:00"
CLIP_SECONDS = 600
# Bounds of the waits: a seek shows its first picture well within a second, a download of the
# whole clip takes a few seconds.
SEEK_LIMIT_S = 20
DOWNLOAD_LIMIT_S = 300


def make_clip(path, seconds):
    """1080p25 testsrc2 at 4 Mbit/s, a key frame every second, no B-frames, raw Annex B."""
    if os.path.exists(path):
        return
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (W, H), "-t", str(seconds), "-c:v", "libx264",
                    "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "2M", "-g", "25",
                    "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", path + ".part"], check=True)
    os.rename(path + ".part", path)


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def record_play(host, server, start=RANGE_START, end=DAY + " 10:10:00"):
    reply = host.post("record_play", {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1",
                                      "port": server.port, "start_time": start, "end_time": end})
    if reply["error"] != 0:
        raise RuntimeError("record_play: %s" % reply)
    return reply["data"]


def bench_seek(args, clip):
    with lh.VideoServer("--packets", clip, "--interval-ms", "0", "--record-start", RANGE_START) as server, \
            lh.BridgeHost() as host:
        data = record_play(host, server)
        frames = host.frames(data["url"] + "&width=%d&height=%d" % (W, H))
        for _ in range(50):
            frames.next()
        rng = random.Random(7)
        latencies = []
        for _ in range(args.seeks):
            target = rng.randrange(5000, (CLIP_SECONDS - 20) * 1000)
            t0 = time.monotonic()
            host.post("record_set_pos", {"sessid": data["sessid"], "pos": target})
            while True:
                c = frames.next()
                if c is None:
                    raise RuntimeError("the stream ended")
                if target - 1000 < c.record_pos <= target + 1000:
                    break
                if time.monotonic() - t0 > SEEK_LIMIT_S:
                    raise RuntimeError("the seek to %d ms shows no picture of it within %d s (last record_pos %d)"
                                       % (target, SEEK_LIMIT_S, c.record_pos))
            latencies.append((time.monotonic() - t0) * 1000.0)
            for _ in range(5):
                frames.next()
        frames.close()
        return {"seeks": len(latencies), "seek_ms_p50": round(pct(latencies, 50), 1),
                "seek_ms_p99": round(pct(latencies, 99), 1), "seek_ms_max": round(max(latencies), 1)}


def host_cpu(host):
    """CPU seconds of BridgeHost, of its running children and of the children it has reaped."""
    pid = host.proc.pid
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    reaped = (int(fields[13]) + int(fields[14])) / float(os.sysconf("SC_CLK_TCK"))
    return cpu_seconds(tree(pid)) + reaped


def download(host, target, request):
    """(seconds, CPU seconds of BridgeHost and its children, last status) of one download."""
    cpu0, t0 = host_cpu(host), time.monotonic()
    body = {"start_time": RANGE_START, "end_time": DAY + " 10:%02d:59" % (CLIP_SECONDS // 60 - 1),
            "file_path": target}
    body.update(request)
    reply = host.post("download_start", body)
    if reply.get("error") != 0:
        raise RuntimeError("download_start of %s answered %s (a path outside [FILES] download_root answers -16)"
                           % (target, reply))
    sessid = reply["data"]["sessid"]
    while True:
        d = host.post("download_status", {"sessid": sessid})["data"]
        if d["progress"] >= 100 or d["status"] < 0:
            break
        if time.monotonic() - t0 > DOWNLOAD_LIMIT_S:
            raise RuntimeError("the download to %s did not end within %d s (last status %s)"
                               % (target, DOWNLOAD_LIMIT_S, d))
        time.sleep(0.02)
    if d["status"] < 0:
        raise RuntimeError("the download to %s failed: %s" % (target, d))
    seconds = time.monotonic() - t0
    time.sleep(1.5)  # the child ends 0.5 s after its stream and is reaped
    return seconds, host_cpu(host) - cpu0, d


def bench_download(args, clip):
    out_dir = os.path.abspath(os.path.join(args.out, "downloads"))
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, "bridge.mp4")
    ref = os.path.join(out_dir, "ffmpeg.mp4")
    for p in (target, ref):
        if os.path.exists(p):
            os.remove(p)
    result = {}
    # BridgeHost writes downloads only below its download root.
    root = {"FILES": {"download_root": out_dir}}
    # The Python SessionVideoV2 server, opened directly (protocol 20006).
    with lh.VideoServer("--packets", clip, "--interval-ms", "0", "--record-start", RANGE_START) as server, \
            lh.BridgeHost(extra_ini=root) as host:
        seconds, cpu, d = download(host, target, {"protocol": lh.PROTOCOL_ICE_SESSION, "ipaddr": "127.0.0.1",
                                                  "port": server.port})
        server_cpu = cpu_seconds([server.peer.proc.pid])
    size_mb = os.path.getsize(target) / 1e6
    result["python_server"] = {"status": d, "mb": round(size_mb, 1), "s": round(seconds, 2),
                               "mb_per_s": round(size_mb / seconds, 1), "cpu_s_per_mb": round(cpu / size_mb, 4),
                               "server_cpu_s": round(server_cpu, 1)}
    # The test stage's file source in the child stream process (a C++ SessionVideoV2 server).
    os.remove(target)
    ini = os.path.join(args.out, "mediapipeline.ini")
    with open(ini, "w") as f:
        f.write("[SETTING]\ntest_source=1\n")
    os.environ["LUMENDECK_MEDIAPIPELINE_INI"] = ini
    try:
        with lh.BridgeHost(extra_ini=root) as host:
            seconds, cpu, d = download(host, target, {"protocol": 29901, "url": clip})
    finally:
        del os.environ["LUMENDECK_MEDIAPIPELINE_INI"]
    size_mb = os.path.getsize(target) / 1e6
    result["child_file_source"] = {"status": d, "mb": round(size_mb, 1), "s": round(seconds, 2),
                                   "mb_per_s": round(size_mb / seconds, 1), "cpu_s_per_mb": round(cpu / size_mb, 4)}
    f0 = time.monotonic()
    proc = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-r", "25", "-i", clip, "-c", "copy",
                             ref])
    _, _, usage = os.wait4(proc.pid, 0)
    f1 = time.monotonic()
    ffmpeg_cpu = usage.ru_utime + usage.ru_stime
    ref_mb = os.path.getsize(ref) / 1e6
    result["ffmpeg_copy"] = {"mb": round(ref_mb, 1), "s": round(f1 - f0, 2), "mb_per_s": round(ref_mb / (f1 - f0), 1),
                             "cpu_s_per_mb": round(ffmpeg_cpu / ref_mb, 4)}
    for route in ("python_server", "child_file_source"):
        result[route]["speed_vs_ffmpeg"] = round(result[route]["mb_per_s"] / result["ffmpeg_copy"]["mb_per_s"], 2)
    return result


def pull(frames, seconds, counter):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if frames.next() is None:
            break
        counter[0] += 1


def measure_session(host, url, args):
    frames = host.frames(url + "&width=%d&height=%d" % (W, H))
    warm = [0]
    pull(frames, args.warmup, warm)
    pids = tree(host.proc.pid)
    count = [0]
    cpu0, t0 = cpu_seconds(pids), time.monotonic()
    pull(frames, args.window, count)
    cpu1, t1 = cpu_seconds(tree(host.proc.pid)), time.monotonic()
    frames.close()
    return {"pictures": count[0], "pictures_per_s": round(count[0] / (t1 - t0), 1),
            "cpu_ms_per_picture": round((cpu1 - cpu0) * 1000.0 / max(count[0], 1), 2),
            "cpu_percent": round((cpu1 - cpu0) / (t1 - t0) * 100.0, 1)}


def bench_cpu(args, clip):
    out = {}
    with lh.RtspServer({"live": clip}) as rtsp, lh.BridgeHost() as host:
        reply = host.real_play(rtsp.url("live"))
        out["live"] = measure_session(host, reply["data"]["url"], args)
    with lh.VideoServer("--packets", clip, "--interval-ms", "0", "--record-start", RANGE_START) as server, \
            lh.BridgeHost() as host:
        out["recorded"] = measure_session(host, record_play(host, server)["url"], args)
    out["ratio"] = round(out["recorded"]["cpu_ms_per_picture"] / out["live"]["cpu_ms_per_picture"], 2)
    return out


def main():
    try:
        import Ice  # noqa: F401  (the recorded-video server's peer helpers need it)
    except ImportError as missing:
        sys.exit("%s: run this with /usr/bin/python3 (Debian's, with python3-zeroc-ice)" % missing)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--out", default="/tmp/lumendeck-bench-recorded")
    ap.add_argument("--parts", default="seek,download,cpu")
    ap.add_argument("--seeks", type=int, default=50)
    ap.add_argument("--warmup", type=float, default=4)
    ap.add_argument("--window", type=float, default=20)
    args = ap.parse_args()
    lh.ARGS["stage"] = os.path.abspath(args.stage)
    os.makedirs(args.out, exist_ok=True)
    clip = os.path.join(args.out, "clip_1080p_%ds.h264" % CLIP_SECONDS)
    make_clip(clip, CLIP_SECONDS)
    results = {}
    for part in args.parts.split(","):
        try:
            results[part] = {"seek": bench_seek, "download": bench_download, "cpu": bench_cpu}[part](args, clip)
        except RuntimeError as e:
            sys.exit("%s: %s" % (part, e))
        print(json.dumps({part: results[part]}, indent=1), flush=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
