"""Two-way voice through the staged service, against real peers: a management server
(tests/peers/management_server.py), a talkback server speaking SessionVideoV2
(tests/peers/fake_video_server.py) and a sound device without hardware (the paced ALSA file
device): a 1 kHz tone captured from a WAV made by sox must reach the server, and the server's
1 kHz tone must be played, both at their level within 1 dB. Every way the management server
can fail answers an error and opens no microphone."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import bridge_harness as h

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
PEERS = os.path.join(ROOT, "tests", "peers")
sys.path.insert(0, PEERS)
sys.path.insert(0, os.path.join(ROOT, "tests", "common"))
import ice_common  # noqa: E402
from lumendeck_testlib import wait_until  # noqa: E402
import packets as pk  # noqa: E402
import sound_testlib as snd  # noqa: E402

TOKEN = "tok-3f9a7c1e-do-not-log"


def command(bridge, name, obj):
    raw = bridge.post("/lumendeck/" + name, json.dumps(obj).encode(), {"Content-Type": "application/json"})
    _, _, body = h.split_response(raw)
    return json.loads(body.decode())


def peer(*argv):
    return ice_common.PeerProcess(["/usr/bin/python3"] + list(argv))


def json_lines(proc, tag):
    return [json.loads(l[len(tag) + 1:]) for l in list(proc.lines) if l.startswith(tag + " ")]


def calls(server, op):
    return [c for c in json_lines(server, "CALL") if c["op"] == op]


def wait_call(server, op, timeout=15):
    return server.wait_line(lambda l: l.startswith("CALL ") and json.loads(l[5:])["op"] == op, timeout)


def wait_calls(server, op, count, timeout=15):
    """True once the server's lines show `count` calls of `op` (they can trail the replies)."""
    return server.wait_line(lambda _: len(calls(server, op)) >= count, timeout) is not None


class Sound(object):
    """The service's sound device: capture from a sox-made tone, playback into a file."""

    def __init__(self, folder, seconds=8):
        self.folder = folder
        self.wav = snd.tone_wav(os.path.join(folder, "in.wav"), seconds, 1000, 0.5)
        self.infile = snd.wav_to_raw(self.wav, os.path.join(folder, "in.raw"))
        self.played = os.path.join(folder, "played.raw")
        self.stamps = os.path.join(folder, "stamps")
        self.config = snd.paced_alsa_config(os.path.join(folder, "asound.conf"), h.ARGS["alsa-plugin"],
                                            self.infile, self.played, self.stamps)

    def env(self):
        return {"ALSA_CONFIG_PATH": self.config, "JACK_NO_START_SERVER": "1"}


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="talkback-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def start(self, proc):
        self.addCleanup(proc.stop)
        return proc

    def management(self, *args):
        return self.start(peer(os.path.join(PEERS, "management_server.py"), *args))

    def naming(self, port, ipaddr="127.0.0.1"):
        """A management server that names the talkback server at `port`."""
        answer = {"error": 0, "message": "success", "data": {"ipaddr": ipaddr, "port": port, "stream_idx": 1}}
        return self.management("--answer", json.dumps(answer))

    def bridge(self, sound_env, ini=None):
        b = h.Bridge(frame_source=False, plugins=[h.staged_plugin("MediaPipeline")], env=sound_env, ini=ini)
        b.start()
        self.addCleanup(b.stop)
        return b

    def start_args(self, management, chann_sn="ch1"):
        return {"token": TOKEN, "cms_url": "http://127.0.0.1:%d" % management.port, "chann_sn": chann_sn}


class TalkbackRoad(Case):
    def talkback_server(self, *extra):
        self.saved = os.path.join(self.tmp, "heard.pkts")
        tone = snd.tone_wav(os.path.join(self.tmp, "camera.wav"), 8, 1000, 0.5)
        self.camera_raw = snd.wav_to_raw(tone, os.path.join(self.tmp, "camera.raw"))
        alaw = snd.s16_to_alaw(self.camera_raw, os.path.join(self.tmp, "camera.alaw"))
        return self.start(peer(os.path.join(PEERS, "fake_video_server.py"), "--talkback-frames", alaw,
                               "--talkback-realtime", "--talkback-save", self.saved, "--exit-after-s", "120",
                               *extra))

    def test_voice_goes_to_the_camera_and_comes_back_at_its_frequency_and_level(self):
        sound = Sound(self.tmp)
        server = self.talkback_server()
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        reply = command(b, "talkback_start", self.start_args(management))
        self.assertEqual(reply, {"error": 0, "message": "success", "method": "talkback_start"})
        # What the management server was asked: the channel and the token, as styled JSON.
        request = json_lines(management, "REQUEST")[0]
        self.assertEqual(request["path"], "/sdk/talkback_server_info")
        self.assertEqual(request["body"], {"chann_sn": "ch1", "token": TOKEN})
        self.assertIn("\n\t\"chann_sn\"", request["raw"])
        # The page holds the button: a heartbeat a second until three seconds have been heard.
        deadline = time.time() + 20
        while time.time() < deadline and not server.wait_line(
                lambda l: l.startswith("EVENT ") and json.loads(l[6:]).get("count") == 100 and
                json.loads(l[6:])["event"] == "talk_in", 1.0):
            self.assertEqual(command(b, "talkback_heartbeat", {"chann_sn": ["ch1"]})["error"], 0)
        self.assertEqual(command(b, "talkback_stop", self.start_args(management))["error"], 0)
        self.assertIsNotNone(wait_call(server, "talkbackStop"))

        self.assertEqual(calls(server, "queryStreamId")[0]["args"]["info"]["channSn"], "ch1")
        self.assertEqual(calls(server, "talkbackPlay")[0]["args"]["streamId"], "talk-ch1")
        self.assertEqual(calls(server, "talkbackStop")[0]["args"]["streamId"], "talk-ch1")
        frames = calls(server, "inputFrame")
        self.assertGreaterEqual(len(frames), 100)
        for f in frames:
            self.assertEqual((f["args"]["streamId"], f["args"]["kind"], f["args"]["rate"], f["args"]["type"]),
                             ("talk-ch1", 3, 0, 10))
            self.assertEqual(f["args"]["data"]["len"], 320)
        self.assertTrue(calls(server, "outputFrame"))

        # Mouth: what the server heard, decoded by sox, against the WAV the microphone took.
        server.stop()
        heard = os.path.join(self.tmp, "heard.alaw")
        with open(heard, "wb") as out:
            for p in pk.read_packets(self.saved):
                out.write(p.data)
        heard_pcm = snd.read_s16(snd.alaw_to_s16(heard, os.path.join(self.tmp, "heard.s16")))
        source = snd.read_s16(sound.infile)
        self.assertGreaterEqual(len(heard_pcm), 3 * 8000)
        self.assertAlmostEqual(snd.rms_db(heard_pcm, 8000, 16000), snd.rms_db(source, 8000, 16000), delta=1.0)
        self.assertGreater(snd.power_share(heard_pcm, 1000, 8000, 8000), 0.9)
        self.assertLess(snd.power_share(heard_pcm, 1500, 8000, 8000), 0.05)

        # Ear: what the speaker played, against the camera's tone.
        played = snd.read_s16(sound.played)
        start = snd.first_loud(played)
        self.assertIsNotNone(start, "nothing was played")
        camera = snd.read_s16(self.camera_raw)
        self.assertAlmostEqual(snd.rms_db(played, start + 800, 8000), snd.rms_db(camera, 800, 8000), delta=1.0)
        self.assertGreater(snd.power_share(played, 1000, start + 800, 8000), 0.9)

        # The page's token went to the management server and nowhere else.
        self.assertNotIn(TOKEN, b.log_text())
        self.assertNotIn(TOKEN, b.output_text())

    def test_a_talkback_without_heartbeats_is_ended_four_to_five_seconds_later(self):
        sound = Sound(self.tmp, seconds=12)
        server = self.talkback_server()
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        started = time.time()
        self.assertEqual(command(b, "talkback_start", self.start_args(management, "quiet"))["error"], 0)
        self.assertIsNotNone(wait_call(server, "talkbackStop", timeout=15))
        elapsed = time.time() - started
        self.assertGreater(elapsed, 3.5)
        self.assertLess(elapsed, 7.0)
        self.assertTrue(b.wait_log("talkback quiet: no heartbeat"))
        # The log line prints its number (ACE read "%lld" as the line number and an "ld").
        self.assertRegex(b.log_text(), r"talkback quiet: no heartbeat for [45]\d\d\d ms, stopped")
        self.assertTrue(b.wait_log("VoiceTalkback_Task::close("))
        self.assertTrue(b.wait_log("~VoiceTalkback_Task()"))

    def test_arguments_of_heartbeat_and_stop(self):
        sound = Sound(self.tmp, seconds=20)
        server = self.talkback_server()
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        self.assertEqual(command(b, "talkback_start", self.start_args(management))["error"], 0)
        for chann_sn, error in ((["ch1", 5, "other"], 0), ([], 0), ("ch1", 0), (5, -11), ({"a": 1}, -11),
                                (None, -11)):
            reply = command(b, "talkback_heartbeat", {"chann_sn": chann_sn})
            self.assertEqual(reply["error"], error, chann_sn)
            self.assertNotIn("data", reply)
        # A stop without its token is refused and stops nothing.
        args = self.start_args(management)
        del args["token"]
        self.assertEqual(command(b, "talkback_stop", args)["error"], -11)
        self.assertEqual(command(b, "talkback_stop", dict(self.start_args(management), chann_sn="nobody"))["error"], 0)
        self.assertFalse(calls(server, "talkbackStop"))
        self.assertEqual(command(b, "talkback_stop", self.start_args(management))["error"], 0)
        self.assertIsNotNone(wait_call(server, "talkbackStop"))
        self.assertEqual(command(b, "talkback_stop", self.start_args(management))["error"], 0)

    def test_a_second_start_replaces_the_channels_session(self):
        sound = Sound(self.tmp, seconds=20)
        server = self.talkback_server()
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        for _ in range(2):
            self.assertEqual(command(b, "talkback_start", self.start_args(management))["error"], 0)
        self.assertTrue(wait_calls(server, "talkbackStop", 1))
        self.assertTrue(wait_calls(server, "talkbackPlay", 2))
        # The first session had ended before the second began.
        ops = [c["op"] for c in json_lines(server, "CALL") if c["op"] in ("talkbackPlay", "talkbackStop")]
        self.assertEqual(ops[:3], ["talkbackPlay", "talkbackStop", "talkbackPlay"])
        self.assertEqual(command(b, "talkback_stop", self.start_args(management))["error"], 0)
        self.assertTrue(wait_calls(server, "talkbackStop", 2))
        self.assertEqual(len(calls(server, "talkbackPlay")), 2)

    def test_a_start_refused_before_the_talkback_server_leaves_the_channels_talkback_running(self):
        sound = Sound(self.tmp, seconds=20)
        server = self.talkback_server()
        b = self.bridge(sound.env())
        self.assertEqual(command(b, "talkback_start", self.start_args(self.naming(server.port)))["error"], 0)
        self.assertIsNotNone(wait_call(server, "inputFrame"))
        closed = "http://127.0.0.1:%d" % h.free_port()
        for cms_url, error in ((closed, -14), ("ftp://127.0.0.1:21", -11)):
            reply = command(b, "talkback_start", {"token": TOKEN, "cms_url": cms_url, "chann_sn": "ch1"})
            self.assertEqual(reply["error"], error, cms_url)
        # The channel's talkback still sends the microphone's frames and was never stopped.
        sent = len(calls(server, "inputFrame"))
        self.assertTrue(wait_calls(server, "inputFrame", sent + 10))
        self.assertFalse(calls(server, "talkbackStop"))
        self.assertEqual(command(b, "talkback_stop", self.start_args(self.naming(server.port)))["error"], 0)
        self.assertIsNotNone(wait_call(server, "talkbackStop"))

    def test_a_stop_with_a_hung_server_returns_within_its_bound_and_blocks_no_other_command(self):
        import threading
        sound = Sound(self.tmp, seconds=20)
        server = self.talkback_server("--hang-ops", "outputFrame")
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        self.assertEqual(command(b, "talkback_start", self.start_args(management))["error"], 0)
        self.assertIsNotNone(wait_call(server, "outputFrame"))
        stopped = {}

        def stop():
            began = time.time()
            stopped["reply"] = command(b, "talkback_stop", self.start_args(management))
            stopped["seconds"] = time.time() - began

        stopping = threading.Thread(target=stop)
        stopping.start()
        time.sleep(0.5)
        began = time.time()
        self.assertEqual(command(b, "talkback_heartbeat", {"chann_sn": "ch1"})["error"], 0)
        self.assertLess(time.time() - began, 1.0, "a heartbeat waited for the stop")
        stopping.join(15)
        self.assertEqual(stopped["reply"]["error"], 0)
        self.assertLess(stopped["seconds"], 5.0)
        self.assertTrue(b.wait_log("still ending after 3000 ms"))
        self.assertTrue(b.alive())

    def test_talkback_runs_while_the_web_adapters_port_is_taken(self):
        import socket
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        sound = Sound(self.tmp)
        server = self.talkback_server()
        management = self.naming(server.port)
        b = self.bridge(sound.env(), ini={"LISTEN": {"ice_port": str(blocker.getsockname()[1])}})
        self.assertTrue(b.wait_log("Ice::Exception in IceWebApplication::run"))
        self.assertEqual(command(b, "talkback_start", self.start_args(management))["error"], 0)
        self.assertIsNotNone(wait_call(server, "inputFrame"))
        self.assertEqual(command(b, "talkback_stop", self.start_args(management))["error"], 0)


class TalkbackRefusals(Case):
    """Each failure of the management server is answered as such; no microphone is opened."""

    def test_every_failure_of_the_management_server_is_an_error_and_opens_no_microphone(self):
        sound = Sound(self.tmp)
        talkback = self.start(peer(os.path.join(PEERS, "fake_video_server.py"), "--exit-after-s", "120"))
        b = self.bridge(sound.env())
        closed_port = h.free_port()
        cert, key = os.path.join(self.tmp, "cert.pem"), os.path.join(self.tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True, timeout=60)

        def answering(obj):
            return self.management("--answer", json.dumps(obj))

        data = {"ipaddr": "127.0.0.1", "port": talkback.port, "stream_idx": 1}

        def url(server, scheme="http"):
            return "%s://127.0.0.1:%d" % (scheme, server.port)

        cases = [
            ("nobody listens", "http://127.0.0.1:%d" % closed_port, -14, "net connnect error!"),
            ("not JSON", url(self.management("--raw", "<html>502</html>")), -14, "net connnect error!"),
            ("refused", url(answering({"error": 1001, "message": "token expired"})), 1001, "token expired"),
            ("no data", url(answering({"error": 0, "message": "success"})), -14, "no talkback server"),
            ("address with options", url(answering({"error": 0, "data": dict(data, ipaddr="127.0.0.1 -p 1")})),
             -14, "no talkback server"),
            ("no port", url(answering({"error": 0, "data": dict(data, port=0)})), -14, "no talkback server"),
            ("port as text", url(answering({"error": 0, "data": dict(data, port=str(talkback.port))})), -14,
             "no talkback server"),
            ("certificate nobody signed", url(self.management("--tls", cert, key), "https"), -14,
             "net connnect error!"),
            ("ftp", "ftp://127.0.0.1:%d" % closed_port, -11, "parameter fail"),
            ("file", "file:///etc/passwd", -11, "parameter fail"),
        ]
        for name, cms_url, error, message in cases:
            reply = command(b, "talkback_start", {"token": TOKEN, "cms_url": cms_url, "chann_sn": "ch1"})
            self.assertEqual((reply["error"], reply.get("message")), (error, message), name)
            self.assertNotIn("data", reply, name)
        self.assertEqual(snd.capture_starts(sound.stamps), [], "a microphone was opened")
        self.assertFalse(json_lines(talkback, "CALL"), "the talkback server was called")
        self.assertNotIn(TOKEN, b.log_text())

    def test_a_management_server_that_never_answers_costs_at_most_its_time_out(self):
        sound = Sound(self.tmp)
        b = self.bridge(sound.env())
        hanging = self.management("--hang")
        started = time.time()
        reply = command(b, "talkback_start", self.start_args(hanging))
        self.assertEqual(reply["error"], -14)
        self.assertLess(time.time() - started, 13)
        self.assertEqual(snd.capture_starts(sound.stamps), [])

    def test_a_talkback_server_that_is_not_there_or_refuses_is_an_error_and_leaves_no_session(self):
        """The answer waits for talkbackPlay: a server the management server names but that
        does not listen, or one that answers talkbackPlay with a negative result, gives -14;
        the session is gone at once (not 4 s later by the watchdog) and nothing runs on."""
        sound = Sound(self.tmp, seconds=20)
        refusing = self.start(peer(os.path.join(PEERS, "fake_video_server.py"), "--fail", "talkbackPlay=-3",
                                   "--exit-after-s", "120"))
        b = self.bridge(sound.env())
        cases = [
            ("nobody listens", h.free_port(), "talkback server cannot be reached", "talkbackPlay( ) fail.reson:"),
            ("refused", refusing.port, "talkback server refused the talkback", "talkbackPlay(talk-ch1) answered -3"),
        ]
        for name, port, message, logged in cases:
            destroyed = b.log_text().count("~VoiceTalkback_Task()")
            started = time.time()
            reply = command(b, "talkback_start", self.start_args(self.naming(port)))
            self.assertEqual(reply, {"error": -14, "message": message, "method": "talkback_start"}, name)
            self.assertLess(time.time() - started, 10, name)
            self.assertTrue(b.wait_log(logged), name)
            # The session was destroyed with the answer: the watchdog would take 4 s or more.
            self.assertTrue(wait_until(lambda: b.log_text().count("~VoiceTalkback_Task()") > destroyed, 3.0), name)
        log = b.log_text()
        self.assertNotIn("no heartbeat", log)
        self.assertNotIn("outputFrame( ) fail", log)
        self.assertNotIn("VoiceTalkback_Task::close(", log)  # no session thread ever ran
        self.assertEqual([c["op"] for c in json_lines(refusing, "CALL")], ["queryStreamId", "talkbackPlay"])
        # A talkback server that is there still talks.
        server = self.start(peer(os.path.join(PEERS, "fake_video_server.py"), "--exit-after-s", "120"))
        self.assertEqual(command(b, "talkback_start", self.start_args(self.naming(server.port)))["error"], 0)
        self.assertIsNotNone(wait_call(server, "inputFrame"))
        self.assertEqual(command(b, "talkback_stop", self.start_args(self.naming(server.port)))["error"], 0)
        self.assertIsNotNone(wait_call(server, "talkbackStop"))

    def test_without_a_sound_device_talkback_answers_an_error_and_the_service_runs_on(self):
        config = snd.no_device_alsa_config(os.path.join(self.tmp, "asound.conf"))
        talkback = self.start(peer(os.path.join(PEERS, "fake_video_server.py"), "--exit-after-s", "120"))
        management = self.naming(talkback.port)
        b = self.bridge({"ALSA_CONFIG_PATH": config, "JACK_NO_START_SERVER": "1"})
        reply = command(b, "talkback_start", self.start_args(management))
        self.assertEqual(reply["error"], -16)
        self.assertTrue(b.wait_log("no audio device"))
        self.assertEqual(command(b, "version", {})["error"], 0)
        self.assertTrue(b.alive())
        self.assertFalse(json_lines(talkback, "CALL"))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
