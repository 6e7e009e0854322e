#!/usr/bin/python3
"""Talkback mouth-to-ear delay through the staged BridgeHost and a talkback server that plays
back what it hears (tests/peers/fake_video_server.py --talkback-echo).

    /usr/bin/python3 bench/talkback/run_bench.py --stage <build>/stage \
        --alsa-plugin <build>/tests/plugins/AlsaPacedFile/libasound_module_pcm_lumendeck_paced.so \
        [--bursts 10] [--out /tmp/lumendeck-bench-talkback]

The sound device is the paced ALSA file device: the microphone reads a WAV made by sox (a
100 ms 1 kHz burst every 1.017 s after one second of silence), the speaker writes a raw file.
The device notes when each direction started (CLOCK_MONOTONIC), so every burst's onset in the
microphone file and in the speaker file have a time: delay = heard - spoken. Everything on the
way counts: capture buffer (320 samples), the queue to the sender thread, inputFrame, the
server, the outputFrame poll, the 64 KiB playback buffer and the output device's own buffer.
BridgeHost runs in a copy of the staged tree with its command port moved off 3080.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "common"))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
try:
    import ice_common  # noqa: E402
except ImportError as missing:
    sys.exit("%s: run this with /usr/bin/python3 (Debian's, with python3-zeroc-ice)" % missing)
import lumendeck_testlib as lib  # noqa: E402
import sound_testlib as snd  # noqa: E402

RATE = 8000
HOST_FOLDER = "private/Codec/LumenDeck"


class BridgeHost(object):
    """The staged BridgeHost in a copy of its own, its command port moved off 3080 (the
    test-only [TEST] command_port) so the benchmark never waits for another program."""

    def __init__(self, stage):
        self.root = tempfile.mkdtemp(prefix="bench-talkback-host-")
        shutil.copytree(stage, self.root, dirs_exist_ok=True)
        self.folder = os.path.join(self.root, HOST_FOLDER)
        self.port = lib.free_port()
        lib.write_ini(os.path.join(self.folder, "config", "configure.ini"),
                      {"LISTEN": {"video_port": str(lib.free_port()), "ice_port": str(lib.free_port())},
                       "TEST": {"command_port": str(self.port)}})
        self.out = open(os.path.join(self.root, "bridgehost.out"), "wb")
        self.proc = subprocess.Popen([os.path.join(self.folder, "BridgeHost")], cwd=self.folder, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while not lib.port_open(self.port):
            if time.time() > deadline or self.proc.poll() is not None:
                raise SystemExit("BridgeHost did not start")
            time.sleep(0.1)

    def stop(self):
        lib.stop_process(self.proc)
        self.out.close()
        with open(os.path.join(self.root, "bridgehost.out"), "rb") as f:
            self.devices = [l.split(" ", 2)[2].strip() for l in f.read().decode("utf-8", "replace").splitlines()
                            if " audio " in l and " open: " in l]
        shutil.rmtree(self.root, ignore_errors=True)


def command(host, name, obj):
    req = urllib.request.Request("http://127.0.0.1:%d/lumendeck/%s" % (host.port, name),
                                 data=json.dumps(obj).encode(), headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read().decode())


def onsets(samples, start=0, threshold=3000, gap=RATE // 2):
    """Sample indexes where a burst begins (loud after at least `gap` quiet samples)."""
    found, quiet = [], gap
    for i in range(start, len(samples)):
        if abs(samples[i]) > threshold:
            if quiet >= gap:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--alsa-plugin", required=True)
    ap.add_argument("--bursts", type=int, default=10)
    ap.add_argument("--out", default="")
    args = ap.parse_args(argv)
    args.alsa_plugin = os.path.abspath(args.alsa_plugin)
    out = args.out or tempfile.mkdtemp(prefix="lumendeck-bench-talkback-")
    os.makedirs(out, exist_ok=True)

    # Microphone: 1 s of silence, then a 100 ms burst every 1.017 s (not a whole number of
    # 40 ms capture buffers, so the bursts fall at every place within a buffer).
    burst = snd.tone_wav(os.path.join(out, "burst.wav"), 0.1, 1000, 0.5)
    snd.sox("-n", "-r", RATE, "-c", 1, "-b", 16, os.path.join(out, "gap.wav"), "trim", 0, 0.917)
    snd.sox("-n", "-r", RATE, "-c", 1, "-b", 16, os.path.join(out, "lead.wav"), "trim", 0, 1.0)
    parts = [os.path.join(out, "lead.wav")] + [p for _ in range(args.bursts) for p in (burst, os.path.join(out, "gap.wav"))]
    snd.sox(*parts, os.path.join(out, "mouth.wav"))
    mouth_raw = snd.wav_to_raw(os.path.join(out, "mouth.wav"), os.path.join(out, "mouth.raw"))
    ear_raw = os.path.join(out, "ear.raw")
    stamps = os.path.join(out, "stamps")
    for f in (ear_raw, stamps):
        if os.path.exists(f):
            os.remove(f)
    os.environ["ALSA_CONFIG_PATH"] = snd.paced_alsa_config(os.path.join(out, "asound.conf"), args.alsa_plugin,
                                                           mouth_raw, ear_raw, stamps)
    os.environ["JACK_NO_START_SERVER"] = "1"

    server = ice_common.PeerProcess(["/usr/bin/python3", os.path.join(ROOT, "tests", "peers", "fake_video_server.py"),
                                     "--talkback-echo", "--exit-after-s", "300"])
    answer = {"error": 0, "message": "success", "data": {"ipaddr": "127.0.0.1", "port": server.port, "stream_idx": 1}}
    management = ice_common.PeerProcess(["/usr/bin/python3", os.path.join(ROOT, "tests", "peers",
                                                                           "management_server.py"),
                                         "--answer", json.dumps(answer)])
    host = None
    try:
        host = BridgeHost(os.path.abspath(args.stage))
        start = {"token": "bench", "cms_url": "http://127.0.0.1:%d" % management.port, "chann_sn": "bench"}
        reply = command(host, "talkback_start", start)
        if reply.get("error") != 0:
            raise SystemExit("talkback_start: %s" % reply)
        deadline = time.time() + 1.0 + args.bursts + 1.5
        while time.time() < deadline:
            command(host, "talkback_heartbeat", {"chann_sn": "bench"})
            time.sleep(1.0)
        command(host, "talkback_stop", start)
        time.sleep(0.5)
    finally:
        if host:
            host.stop()
        server.stop()
        management.stop()

    (cap_ns, _), = snd.capture_starts(stamps)[:1] or [(None, None)]
    play = snd.playback_starts(stamps)
    if cap_ns is None or not play:
        raise SystemExit("the device did not start: %s" % open(stamps).read() if os.path.exists(stamps) else "")
    play_ns, play_offset = play[0]
    mouth = snd.read_s16(mouth_raw)
    ear = snd.read_s16(ear_raw)
    spoken = [cap_ns / 1e9 + i / RATE for i in onsets(mouth)]
    heard = [play_ns / 1e9 + (i - play_offset // 2) / RATE for i in onsets(ear, start=play_offset // 2)]
    delays = []
    for t in spoken:
        later = [h for h in heard if h > t]
        if later and later[0] - t < 0.9:
            delays.append((later[0] - t) * 1000.0)
    result = {"bursts": len(spoken), "heard": len(heard), "matched": len(delays),
              "delay_ms": [round(d, 1) for d in delays],
              "p50_ms": round(statistics.median(delays), 1) if delays else None,
              "max_ms": round(max(delays), 1) if delays else None,
              "capture_to_playback_start_ms": round((play_ns - cap_ns) / 1e6, 1),
              "restarts": {"capture": len(snd.capture_starts(stamps)), "playback": len(play)},
              "devices": host.devices}
    print(json.dumps(result, indent=1))
    if not args.out:
        shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
