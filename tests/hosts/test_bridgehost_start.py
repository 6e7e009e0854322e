"""BridgeHost start-up failures, on copies of the staged tree with one plug-in folder removed."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

STAGE = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("LUMENDECK_STAGE", "")
ORDER = [
    ("MediaFileKit", "private/Codec/FileCodec/MediaFileKit"),
    ("MediaPipeline", "private/Codec/StreamCodec/MediaPipeline"),
    ("BrowserBridge", "private/Codec/LumenDeck/BrowserBridge"),
    ("HikvisionSource", "private/Codec/StreamCodec/StreamAdapter/HikvisionSource"),
]


def copy_stage(dst):
    shutil.copytree(STAGE, dst, symlinks=False, dirs_exist_ok=True)


def run_host(root):
    env = dict(os.environ, LUMENDECK_FAIL_WAIT_MS="0")
    exe = os.path.join(root, "private/Codec/LumenDeck/BridgeHost")
    return subprocess.run([exe], cwd=os.path.dirname(exe), env=env, capture_output=True, text=True, timeout=60)


class BridgeHostStart(unittest.TestCase):
    def test_first_missing_plugin_is_named_and_later_ones_are_not_tried(self):
        for index, (name, folder) in enumerate(ORDER):
            with self.subTest(missing=name), tempfile.TemporaryDirectory() as root:
                copy_stage(root)
                shutil.rmtree(os.path.join(root, folder), ignore_errors=True)
                result = run_host(root)
                self.assertEqual(result.returncode, 255)
                # The first plug-in missing in load order is the one reported (earlier ones
                # may be missing too while their sources are still to come).
                first_missing = next(n for n, f in ORDER if not os.path.isdir(os.path.join(root, f)))
                self.assertEqual(result.stdout, "loaderEx.LoadPluginFiles: %s fail----\n" % first_missing)
                later = ORDER[[n for n, _ in ORDER].index(first_missing) + 1:]
                for _, f in later:
                    self.assertNotIn(f, result.stderr)

    def test_missing_plugin_manager_fails_on_the_first_plugin(self):
        with tempfile.TemporaryDirectory() as root:
            copy_stage(root)
            shutil.rmtree(os.path.join(root, "private/DadiveR3"))
            result = run_host(root)
            self.assertEqual(result.returncode, 255)
            self.assertEqual(result.stdout, "loaderEx.LoadPluginFiles: MediaFileKit fail----\n")


if __name__ == "__main__":
    unittest.main()
