"""The demo page in headless Chromium plays a channel of a simulated device: ?device=hikvision
takes the device's real_play fields from demo.json (scripts/run.sh writes them), and the canvas
shows the channel's clip, moving. An unknown ?device= name says so on the page."""
import json
import os
import shutil
import tempfile
import unittest

import cdp
import live_harness as lh
from test_live_view_page import CANVAS_PIXELS

PASSWORD = "page-Device-pa55"


class DeviceViewPage(unittest.TestCase):
    def test_page_plays_a_simulated_device_channel(self):
        tmp = tempfile.mkdtemp(prefix="device-page-")
        artifacts = lh.ARGS["artifacts"] or tmp
        os.makedirs(artifacts, exist_ok=True)
        try:
            clip = lh.TestClip(tmp, seconds=60, size="640x360")
            config = os.path.join(tmp, "devices.json")
            with open(config, "w") as f:
                json.dump({"devices": [{"vendor": "hikvision", "address": "127.0.0.1", "port": 8000, "user": "admin",
                                        "password": PASSWORD, "channels": [{"channel": 1, "main": clip.path}]}]}, f)
            os.environ["LUMENDECK_DEVICE_SIM"] = config
            with lh.BridgeHost() as host, cdp.Browser() as browser:
                with open(os.path.join(host.folder, "www", "demo.json"), "w") as f:
                    json.dump({"devices": {"hikvision": {"protocol": 2, "ipaddr": "127.0.0.1", "port": 8000,
                                                         "channel": 1, "user_name": "admin",
                                                         "user_pwd": PASSWORD}}}, f)
                browser.open("http://127.0.0.1:%d/?device=nosuch" % lh.COMMAND_PORT)
                state = browser.wait_for("window.lumendeck && window.lumendeck.state === 'failed' "
                                         "&& window.lumendeck", timeout=30)
                self.assertTrue(state, "an unknown device name is not reported")
                self.assertIn("nosuch", state["error"])

                browser.open("http://127.0.0.1:%d/?device=hikvision&width=640&height=360" % lh.COMMAND_PORT)
                state = browser.wait_for("window.lumendeck && window.lumendeck.pictures >= 10 "
                                         "&& window.lumendeck", timeout=60)
                if not state:
                    browser.screenshot(os.path.join(artifacts, "device_view_failed.png"))
                    self.fail("the page drew no pictures: %s\n%s" % (
                        browser.evaluate("JSON.stringify(window.lumendeck || null)"), host.log_text()[-4000:]))
                self.assertIn("device hikvision", state["source"])
                first = json.loads(browser.evaluate(CANVAS_PIXELS))
                count = browser.evaluate("window.lumendeck.pictures")
                self.assertTrue(browser.wait_for("window.lumendeck.pictures >= %d" % (count + 25), timeout=30),
                                "pictures stopped arriving")
                second = json.loads(browser.evaluate(CANVAS_PIXELS))
                browser.screenshot(os.path.join(artifacts, "device_view.png"))
                self.assertEqual((second["w"], second["h"]), (640, 360))
                self.assertEqual(lh.pattern_mismatches(bytes(second["rgb"]), 640, 360), [])
                self.assertGreater(lh.changed_fraction(bytes(first["rgb"]), bytes(second["rgb"])), 0.002,
                                   "the canvas shows no motion")
        finally:
            os.environ.pop("LUMENDECK_DEVICE_SIM", None)
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    lh.take_args()
    unittest.main()
