#!/usr/bin/python3
"""Fetches the mpegts.js player for the live FLV page test into a build folder: the package
tarball of a pinned version from the npm registry (`npm pack`, which neither resolves the
package's dependencies nor runs its scripts), checked against its pinned sha512, and its
browser bundle dist/mpegts.js written to <folder>/mpegts.js. Nothing is committed; without the
registry (or with a tarball that does not match) it fails with a message, so the page test
fails with it instead of passing unseen.

  fetch_mpegts.py <folder>
"""
import base64
import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "mpegts.js@1.8.0"
INTEGRITY = "sha512-ZtujqtmTjWgcDDkoOnLvrOKUTO/MKgLHM432zGDI8oPaJ0S+ebPxg1nEpDpLw6I7KmV/GZgUIrfbWi3qqEircg=="
BUNDLE = "package/dist/mpegts.js"


def integrity_of(path):
    with open(path, "rb") as f:
        return "sha512-" + base64.b64encode(hashlib.sha512(f.read()).digest()).decode()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "mpegts.js")
    stamp = target + ".integrity"
    if os.path.exists(target) and os.path.exists(stamp) and open(stamp).read().strip() == INTEGRITY:
        print("mpegts.js: %s already in %s" % (PACKAGE, folder))
        return 0
    with tempfile.TemporaryDirectory(prefix="mpegts-") as tmp:
        try:
            r = subprocess.run(["npm", "pack", PACKAGE, "--pack-destination", tmp, "--ignore-scripts"],
                               capture_output=True, text=True, timeout=180)
        except (OSError, subprocess.TimeoutExpired) as e:
            print("mpegts.js: npm could not be run (%s); the page test needs the npm registry" % e, file=sys.stderr)
            return 1
        tarballs = [n for n in os.listdir(tmp) if n.endswith(".tgz")]
        if r.returncode != 0 or len(tarballs) != 1:
            print("mpegts.js: npm pack %s failed (is the npm registry reachable?):\n%s" % (PACKAGE, r.stderr[-2000:]),
                  file=sys.stderr)
            return 1
        tarball = os.path.join(tmp, tarballs[0])
        got = integrity_of(tarball)
        if got != INTEGRITY:
            print("mpegts.js: %s does not match its pinned integrity (%s)" % (tarballs[0], got), file=sys.stderr)
            return 1
        with tarfile.open(tarball) as t:
            member = t.getmember(BUNDLE)
            data = t.extractfile(member).read()
        with open(target + ".part", "wb") as f:
            f.write(data)
        os.replace(target + ".part", target)
        with open(stamp, "w") as f:
            f.write(INTEGRITY + "\n")
    print("mpegts.js: %s written to %s" % (PACKAGE, target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
