"""The demo page's talkback button in headless Chromium, on the staged service with the
Python peers and the paced sound device: pressing it starts a talkback, holding it keeps the
talkback alive past the watchdog's limit with heartbeats, releasing it stops it; a refusal is
shown with its code, and a machine without a sound device is named as such, in one line."""
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

import bridge_harness as h
import test_talkback as tt

sys.path.insert(0, os.path.join(tt.ROOT, "tests", "e2e"))
import cdp  # noqa: E402

PRESS = "document.getElementById('talk').dispatchEvent(new PointerEvent('%s', {bubbles: true}))"


class TalkbackButton(tt.Case):
    def test_hold_to_talk(self):
        sound = tt.Sound(self.tmp, seconds=20)
        server = self.start(tt.peer(os.path.join(tt.PEERS, "fake_video_server.py"), "--exit-after-s", "120"))
        management = self.naming(server.port)
        b = self.bridge(sound.env())
        page = "http://127.0.0.1:%d/?%s" % (b.command_port, urllib.parse.urlencode(
            {"cms": "http://127.0.0.1:%d" % management.port, "chann": "door-1", "src": "rtsp://127.0.0.1:1/none"}))
        with cdp.Browser() as browser:
            browser.open(page)
            self.assertTrue(browser.wait_for("window.lumendeck && window.lumendeck.talkback", timeout=20))
            browser.evaluate("document.getElementById('token').value = %r" % tt.TOKEN)
            browser.evaluate(PRESS % "pointerdown")
            self.assertTrue(browser.wait_for("window.lumendeck.talkback.state === 'talking'", timeout=20),
                            browser.evaluate("JSON.stringify(window.lumendeck.talkback)"))
            self.assertIn("door-1", browser.evaluate("document.getElementById('talk-state').textContent"))
            # Held for longer than a talkback lives without heartbeats.
            self.assertTrue(browser.wait_for("window.lumendeck.talkback.heartbeats >= 6", timeout=20))
            self.assertFalse(tt.calls(server, "talkbackStop"), "the talkback ended while the button was held")
            self.assertTrue(tt.calls(server, "inputFrame"))
            browser.evaluate(PRESS % "pointerup")
            self.assertTrue(browser.wait_for("window.lumendeck.talkback.state === 'idle'", timeout=20))
            self.assertIsNotNone(tt.wait_call(server, "talkbackStop"))
            self.assertEqual(tt.json_lines(management, "REQUEST")[0]["body"],
                             {"chann_sn": "door-1", "token": tt.TOKEN})

            # Without a management server the page shows the refusal.
            browser.evaluate("document.getElementById('cms-url').value = ''")
            browser.evaluate(PRESS % "pointerdown")
            self.assertTrue(browser.wait_for("window.lumendeck.talkback.state === 'failed'", timeout=20))
            self.assertEqual(browser.evaluate("window.lumendeck.talkback.error"), -11)
            self.assertIn("-11", browser.evaluate("document.getElementById('talk-state').textContent"))
            browser.evaluate(PRESS % "pointerup")

    def test_without_a_sound_device_the_page_says_so(self):
        server = self.start(tt.peer(os.path.join(tt.PEERS, "fake_video_server.py"), "--exit-after-s", "120"))
        management = self.naming(server.port)
        config = tt.snd.no_device_alsa_config(os.path.join(self.tmp, "asound.conf"))
        b = self.bridge({"ALSA_CONFIG_PATH": config, "JACK_NO_START_SERVER": "1"})
        page = "http://127.0.0.1:%d/?%s" % (b.command_port, urllib.parse.urlencode(
            {"cms": "http://127.0.0.1:%d" % management.port, "chann": "door-1", "src": "rtsp://127.0.0.1:1/none"}))
        with cdp.Browser() as browser:
            browser.open(page)
            self.assertTrue(browser.wait_for("window.lumendeck && window.lumendeck.talkback", timeout=20))
            browser.evaluate(PRESS % "pointerdown")
            self.assertTrue(browser.wait_for("window.lumendeck.talkback.state === 'no-sound'", timeout=20),
                            browser.evaluate("JSON.stringify(window.lumendeck.talkback)"))
            line = browser.evaluate("document.getElementById('talk-state').textContent")
            self.assertIn("No sound device", line)
            self.assertNotIn("\n", line)
            self.assertEqual(browser.evaluate("window.lumendeck.talkback.error"), -16)
            browser.evaluate(PRESS % "pointerup")
            self.assertFalse(tt.calls(server, "talkbackPlay"))


if __name__ == "__main__":
    h.take_args()
    unittest.main()
