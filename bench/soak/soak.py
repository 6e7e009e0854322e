#!/usr/bin/env python3
"""Soak of the staged BridgeHost against the GStreamer RTSP server (tests/peers/rtsp_server.py).

1. Warm-up: a few play/stop cycles, then the baseline of BridgeHost's descriptors, threads and
   resident memory once nothing plays.
2. Cycles: --cycles real_play / one picture from the frame port / real_stop, --workers at a time.
3. Load: --sessions sessions at once for --duration seconds, each read from the frame port; every
   --kill-every seconds (on average) a random child stream process gets SIGKILL or SIGSTOP. A
   session whose stream ends (its child was killed) is played again.
4. After the load: every session stopped, then --settle seconds of quiet; the same figures again.

Throughout, `version` is asked every 0.25 s and must always answer. At the end: no zombie, no
child left (running or stopped), and descriptors, threads and resident memory back near the
baseline. Results go to <out>/soak.json; the exit code is 0 when every check held.

    python3 bench/soak/soak.py --stage build/test-stage [--duration 600] [--sessions 100]
        [--cycles 1000] [--workers 20] [--kill-every 5] [--settle 75] [--command-port 3080]
"""
import argparse
import json
import os
import random
import shutil
import signal
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--stage", required=True, help="the test stage (build/test-stage)")
    p.add_argument("--duration", type=float, default=600, help="seconds of the load phase")
    p.add_argument("--sessions", type=int, default=100, help="sessions at once in the load phase")
    p.add_argument("--cycles", type=int, default=1000, help="real_play/real_stop cycles")
    p.add_argument("--workers", type=int, default=20, help="cycles run at once")
    p.add_argument("--kill-every", type=float, default=5, help="mean seconds between child kills")
    p.add_argument("--settle", type=float, default=75, help="quiet seconds before the final figures")
    p.add_argument("--command-port", type=int, default=3080)
    p.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "lumendeck-soak"))
    p.add_argument("--seed", type=int, default=1)
    return p.parse_args()


ARGS = parse_args()
if ARGS.command_port != 3080:
    os.environ["LUMENDECK_E2E_COMMAND_PORT"] = str(ARGS.command_port)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import live_harness as lh  # noqa: E402


# -- figures of a process --------------------------------------------------------------------

def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def resident_by_kind(pid):
    """Resident KiB of the process's mappings by kind: heap (brk), anon (malloc arenas, big
    blocks, thread stacks), file (libraries and mapped files)."""
    kinds = {"heap": 0, "anon": 0, "file": 0}
    kind = "anon"
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                path = parts[5] if len(parts) > 5 else ""
                kind = "heap" if path == "[heap]" else ("file" if path.startswith("/") else "anon")
            elif parts[0] == "Rss:":
                kinds[kind] += int(parts[1])
    return kinds


def figures(pid):
    return {"fds": len(os.listdir("/proc/%d/fd" % pid)),
            "threads": proc_status(pid, "Threads"),
            "rss_kib": proc_status(pid, "VmRSS"),
            "rss_by_kind_kib": resident_by_kind(pid)}


def processes_below(pid):
    """(pid, state, name) of every process whose parent is `pid`, zombies included."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append((int(entry), fields[0], name))
        except (OSError, ValueError, IndexError):
            pass
    return out


def children(host):
    return [p for p, state, name in processes_below(host.proc.pid)
            if name.startswith("SourceProcessHo") and state != "Z"]


# -- the phases ------------------------------------------------------------------------------

class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, key, n=1):
        with self.lock:
            self.values[key] = self.values.get(key, 0) + n


class VersionProbe(threading.Thread):
    """Asks `version` every 0.25 s; notes every failure and the slowest answer."""

    def __init__(self, host):
        super().__init__(daemon=True)
        self.host = host
        self.stop = threading.Event()
        self.asked = 0
        self.failed = []
        self.slowest = 0.0

    def run(self):
        while not self.stop.is_set():
            start = time.time()
            try:
                ok = self.host.post("version")["error"] == 0
            except Exception as e:  # noqa: BLE001 - every failure counts
                ok = False
                self.failed.append("%.1f %s" % (start, e))
            took = time.time() - start
            self.asked += 1
            self.slowest = max(self.slowest, took)
            if not ok and not self.failed:
                self.failed.append("%.1f error answer" % start)
            self.stop.wait(0.25)


def one_cycle(host, url, stream, counts):
    reply = host.real_play(url, stream=stream)
    if reply["error"] != 0:
        counts.add("play_refused")
        return
    data = reply["data"]
    try:
        frames = host.frames(data["url"] + "&width=160&height=120", timeout=30)
        try:
            counts.add("pictures" if frames.next(timeout=30) is not None else "no_picture")
        finally:
            frames.close()
    except (OSError, AssertionError):
        counts.add("frame_port_errors")
    host.post("real_stop", {"sessid": data["sessid"]})
    counts.add("cycles")


def run_cycles(host, url, n, workers, counts):
    next_stream = [100000]
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if next_stream[0] >= 100000 + n:
                    return
                stream = next_stream[0]
                next_stream[0] += 1
            one_cycle(host, url, stream, counts)

    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def reader(host, url, stream, until, counts, sessions):
    """Keeps one session playing and read until `until`; plays it again when it ends."""
    while time.time() < until:
        reply = host.real_play(url, stream=stream)
        if reply["error"] != 0:
            counts.add("load_play_refused")
            time.sleep(1)
            continue
        sessid = reply["data"]["sessid"]
        sessions[stream] = sessid
        counts.add("load_plays")
        try:
            frames = host.frames(reply["data"]["url"] + "&width=160&height=120", timeout=30)
        except (OSError, AssertionError):
            counts.add("frame_port_errors")
            continue
        try:
            while time.time() < until:
                chunk = frames.next(timeout=30)
                if chunk is None:
                    counts.add("streams_ended")
                    break
                counts.add("load_pictures")
        except OSError:
            counts.add("streams_ended")
        finally:
            frames.close()


def killer(host, until, mean, rng, counts):
    while time.time() < until:
        time.sleep(rng.expovariate(1.0 / mean))
        kids = children(host)
        if not kids:
            continue
        victim = rng.choice(kids)
        sig = rng.choice([signal.SIGKILL, signal.SIGSTOP])
        try:
            os.kill(victim, sig)
            counts.add("sigkill" if sig == signal.SIGKILL else "sigstop")
        except OSError:
            pass


def wait_quiet(host, timeout):
    """Seconds until no child is left (running or stopped), or None."""
    start = time.time()
    while time.time() - start < timeout:
        if not [p for p, state, name in processes_below(host.proc.pid) if name.startswith("SourceProcessHo")]:
            return time.time() - start
        time.sleep(0.5)
    return None


def main():
    os.makedirs(ARGS.out, exist_ok=True)
    lh.ARGS["stage"] = ARGS.stage
    rng = random.Random(ARGS.seed)
    tmp = tempfile.mkdtemp(prefix="soak-")
    result = {"args": vars(ARGS)}
    # The server plays the clip once per client: long enough that no stream ends on its own.
    clip = lh.TestClip(tmp, seconds=int(ARGS.duration) + 240, size="320x240")
    rtsp = lh.RtspServer({"live": clip.path})
    url = rtsp.url("live")
    limit = {"max_sessions": str(ARGS.sessions + 28), "max_children": str(2 * ARGS.sessions + 28)}
    host = lh.BridgeHost({"LIMIT": limit})
    counts = Counters()
    probe = None
    try:
        host.start()
        probe = VersionProbe(host)
        probe.start()

        run_cycles(host, url, 10, 5, Counters())
        wait_quiet(host, 60)
        time.sleep(ARGS.settle)
        result["baseline"] = figures(host.proc.pid)
        print("baseline", result["baseline"], flush=True)

        start = time.time()
        run_cycles(host, url, ARGS.cycles, ARGS.workers, counts)
        result["cycles_seconds"] = round(time.time() - start, 1)
        print("cycles done in %.0f s" % result["cycles_seconds"], dict(counts.values), flush=True)

        until = time.time() + ARGS.duration
        sessions = {}
        peak = {"fds": 0, "threads": 0, "rss_kib": 0, "children": 0}
        readers = [threading.Thread(target=reader, args=(host, url, i, until, counts, sessions))
                   for i in range(ARGS.sessions)]
        kill_thread = threading.Thread(target=killer, args=(host, until, ARGS.kill_every, rng, counts))
        for t in readers + [kill_thread]:
            t.start()
        while time.time() < until:
            f = figures(host.proc.pid)
            f["children"] = len(children(host))
            for k in peak:
                peak[k] = max(peak[k], f[k])
            time.sleep(2)
        for t in readers + [kill_thread]:
            t.join()
        result["load_peak"] = peak
        print("load done; peak", peak, dict(counts.values), flush=True)

        for sessid in sessions.values():
            host.post("real_stop", {"sessid": sessid})
        result["children_gone_after_s"] = wait_quiet(host, 120)
        time.sleep(ARGS.settle)
        result["after"] = figures(host.proc.pid)
        below = processes_below(host.proc.pid)
        result["zombies"] = [p for p, state, _ in below if state == "Z"]
        result["stray_children"] = [(p, state, name) for p, state, name in below if state != "Z"]
        trims = [l for l in host.log_text().splitlines() if "freed memory returned" in l]
        result["trims"] = trims[-3:]
    finally:
        if probe:
            probe.stop.set()
            probe.join()
        result["version"] = {"asked": probe.asked if probe else 0, "failed": probe.failed if probe else ["no probe"],
                             "slowest_s": round(probe.slowest, 3) if probe else None}
        result["counts"] = dict(counts.values)
        alive = host.alive()
        host.stop()
        rtsp.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    base, after = result.get("baseline", {}), result.get("after", {})
    checks = {
        "service alive": alive,
        "version always answered": not result["version"]["failed"],
        "no zombie": not result.get("zombies"),
        "no child left": not result.get("stray_children") and result.get("children_gone_after_s") is not None,
        "descriptors back (<= baseline + 8)": bool(after) and after["fds"] <= base["fds"] + 8,
        "threads back (<= baseline + 8)": bool(after) and after["threads"] <= base["threads"] + 8,
        "resident memory back (<= baseline + 32 MiB)": bool(after) and after["rss_kib"] <= base["rss_kib"] + 32768,
    }
    result["checks"] = checks
    with open(os.path.join(ARGS.out, "soak.json"), "w") as f:
        json.dump(result, f, indent=2)
    print(json.dumps(result, indent=2))
    return 0 if all(checks.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
