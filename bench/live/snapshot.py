#!/usr/bin/python3
"""Time of `real_snap` on a live 1080p25 session through BridgeHost.

Plays one stream of the stamped RTSP server (the run_bench.py clip), keeps it alive by
reading its frames at full size, then asks for --snaps snapshots one after the other and
times each from the POST to the whole reply (a JSON reply with the JPEG as a data URL).

  snapshot.py --stage <build>/stage [--snaps 60] [--serve-cores 0-7]
"""
import argparse
import base64
import json
import os
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import live_harness as lh  # noqa: E402
import run_bench as rb  # noqa: E402


def keep_reading(url, stop):
    host_port, path = url[len("http://"):].split("/", 1)
    s = socket.create_connection(("127.0.0.1", int(host_port.split(":")[1])), timeout=30)
    s.sendall(("GET /%s&width=%d&height=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (path, rb.W, rb.H, host_port)).encode())
    while not stop.is_set():
        if not s.recv(1 << 20):
            break
    s.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--out", default="/tmp/lumendeck-bench-snapshot")
    ap.add_argument("--snaps", type=int, default=60)
    ap.add_argument("--serve-cores", default="0-7")
    args = ap.parse_args()
    lh.ARGS["stage"] = args.stage
    os.makedirs(args.out, exist_ok=True)
    lh.ARGS["artifacts"] = args.out
    rb.keep_off_serve_cores(args.serve_cores)
    clip = os.path.join(args.out, "stamped_1080p25.mkv")
    rb.make_clip(clip, 120)
    server = rb.StampedServer(clip, 1)
    host = lh.BridgeHost(wrapper=["taskset", "-c", args.serve_cores] if args.serve_cores else [])
    stop = threading.Event()
    times, sizes = [], []
    try:
        host.start()
        reply = host.real_play(server.url(0))
        sessid = reply["data"]["url"].split("sessid=")[1].split("&")[0]
        reader = threading.Thread(target=keep_reading, args=(reply["data"]["url"], stop), daemon=True)
        reader.start()
        time.sleep(3.0)
        for _ in range(args.snaps):
            t = time.monotonic()
            answer = host.post("real_snap", {"sessid": sessid})
            times.append((time.monotonic() - t) * 1000.0)
            data = answer.get("data") or ""
            sizes.append(len(base64.b64decode(data.split(",", 1)[1])) if "," in data else 0)
            time.sleep(0.1)
    finally:
        stop.set()
        host.stop()
        server.stop()
    times.sort()
    row = {"snaps": len(times), "ms_median": statistics.median(times),
           "ms_p90": times[int(0.9 * len(times))], "ms_max": times[-1],
           "jpeg_kib_median": statistics.median(sizes) / 1024.0}
    print(json.dumps(row))
    with open(os.path.join(args.out, "snapshot.json"), "w") as f:
        json.dump({"row": row, "times": times}, f, indent=1)


if __name__ == "__main__":
    main()
