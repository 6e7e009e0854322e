#!/usr/bin/env python3
"""BrowserBridge benchmarks, run by hand on an idle machine:

  1. `version` on the command port under wrk (-c 64): requests/s and p99 latency, against
     nginx serving a static file of the same size (the ratio is BrowserBridge / nginx).
  2. Frame port throughput for 1080p pictures from the frame source double, against a plain
     socket write loop with the same chunk framing.

  (build with -DLUMENDECK_BENCH=ON and install; see README.md)
  python3 bench/bridge/run_bench.py [--build <build dir>] [--stage <staged tree>]
  (defaults: the checkout's build/ and <build dir>/stage)

Needs wrk and nginx (Debian packages of those names; nginx-light will do).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Codec", "LumenDeck", "BrowserBridge", "tests"))
import bridge_harness as h  # noqa: E402

DURATION = 10


def wrk(url, script=None, headers=()):
    cmd = ["wrk", "-t", "4", "-c", "64", "-d", "%ds" % DURATION, "--latency"]
    for hd in headers:
        cmd += ["-H", hd]
    if script:
        cmd += ["-s", script]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Socket errors:.*", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rps, float(p99.group(1)) * scale, (errors.group(0) if errors else ""), (non2xx.group(1) if non2xx else "0")


def nginx(root_file_bytes, work):
    root = os.path.join(work, "root")
    os.makedirs(root)
    with open(os.path.join(root, "version.json"), "wb") as f:
        f.write(root_file_bytes)
    port = h.free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""user root;
worker_processes auto;
daemon off;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path %(w)s/body; proxy_temp_path %(w)s/proxy; fastcgi_temp_path %(w)s/fcgi;
  uwsgi_temp_path %(w)s/uwsgi; scgi_temp_path %(w)s/scgi;
  default_type application/json;
  server { listen 127.0.0.1:%(p)d; root %(r)s; }
}
""" % {"w": work, "p": port, "r": root})
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            h.socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return proc, port


def frame_rate(sink, port, target, seconds=DURATION):
    out = subprocess.run([sink, str(port), target, str(seconds)], capture_output=True, text=True, check=True).stdout
    m = re.search(r"MB/s ([\d.]+) pictures/s ([\d.]+)", out)
    return float(m.group(1)), float(m.group(2))


def plain_rate(writer, sink, picture, fill):
    port = h.free_port()
    proc = subprocess.Popen([writer, str(port), str(picture)] + (["--fill"] if fill else []), stdout=subprocess.PIPE)
    proc.stdout.readline()
    try:
        return frame_rate(sink, port, "/")
    finally:
        proc.terminate()
        proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"),
                    help="the build folder (its test host, frame source double and bench programs)")
    ap.add_argument("--stage", help="the staged tree (default: <build>/stage)")
    args = ap.parse_args()
    # The service runs in a folder of its own: every path it is given must be absolute.
    args.build = os.path.abspath(args.build)
    args.stage = os.path.abspath(args.stage or os.path.join(args.build, "stage"))
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (Debian packages wrk and nginx-light)" % tool)
    tests = os.path.join(args.build, "Codec", "LumenDeck", "BrowserBridge", "tests")
    bench = os.path.join(args.build, "bench", "bridge")
    for program in (os.path.join(tests, "bb_test_host"), os.path.join(bench, "bb_frame_sink")):
        if not os.path.exists(program):
            sys.exit("no %s: build the tree with -DLUMENDECK_BENCH=ON" % program)
    h.ARGS.update(stage=args.stage, host=os.path.join(tests, "bb_test_host"),
                  double=os.path.join(tests, "FrameSourceDouble.so"))
    sink = os.path.join(bench, "bb_frame_sink")
    writer = os.path.join(bench, "bb_plain_writer")
    work = tempfile.mkdtemp(prefix="bb-bench-")
    post = os.path.join(work, "post.lua")
    with open(post, "w") as f:
        f.write('wrk.method = "POST"\nwrk.body = "{}"\nwrk.headers["Content-Type"] = "application/json"\n')
    rows = []
    try:
        with h.Bridge() as b:
            body = h.split_response(b.post("/lumendeck/version", b"{}"))[2]
            url = "http://127.0.0.1:%d/lumendeck/version" % b.command_port
            bb = wrk(url, post)
            rows.append(("BrowserBridge version (POST, one request per connection)",) + bb)

            proc, nport = nginx(body, work)
            try:
                nurl = "http://127.0.0.1:%d/version.json" % nport
                ng_close = wrk(nurl, headers=["Connection: close"])
                ng_keep = wrk(nurl)
            finally:
                proc.terminate()
                proc.wait()
            rows.append(("nginx %d-byte file, Connection: close" % len(body),) + ng_close)
            rows.append(("nginx %d-byte file, keep-alive" % len(body),) + ng_keep)

            frames = []
            for label, q, picture in [("I420 1920x1080", "frame_type=0", 1920 * 1080 * 3 // 2),
                                      ("BGRA 1920x1080", "frame_type=1", 1920 * 1080 * 4)]:
                target = "/lumendeck/real_frames?sessid=live:length=%d&width=1920&height=1080&%s" % (picture, q)
                port_rate = frame_rate(sink, b.video_port, target)
                plain = plain_rate(writer, sink, picture, False)
                plain_fill = plain_rate(writer, sink, picture, True)
                frames.append((label, port_rate, plain, plain_fill))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("\n## version under wrk -t4 -c64 -d%ds" % DURATION)
    print("| server | requests/s | p99 ms | socket errors | non-2xx |")
    print("|---|---|---|---|---|")
    for name, rps, p99, err, non2xx in rows:
        print("| %s | %.0f | %.2f | %s | %s |" % (name, rps, p99, err.replace("Socket errors: ", "") or "none", non2xx))
    print("\nratio BrowserBridge / nginx (close): %.2f;  / nginx (keep-alive): %.2f"
          % (rows[0][1] / rows[1][1], rows[0][1] / rows[2][1]))
    print("\n## frame port, %d s per run" % DURATION)
    print("| pictures | frame port MB/s (pictures/s) | plain loop MB/s (pictures/s) | plain loop + fill MB/s | ratio vs plain | ratio vs plain+fill |")
    print("|---|---|---|---|---|---|")
    for label, (pm, pp), (qm, qp), (fm, fp) in frames:
        print("| %s | %.0f (%.0f) | %.0f (%.0f) | %.0f (%.0f) | %.2f | %.2f |" % (label, pm, pp, qm, qp, fm, fp, pm / qm, pm / fm))


if __name__ == "__main__":
    main()
