#!/usr/bin/python3
"""Stand-in for SourceProcessHost in tests of RemoteSessionSource.

  remote_fake_child.py PORT

Started the way the real child is (program path and port, nothing else); it serves
SessionVideoV2 on 127.0.0.1:PORT with fake_video_server.py. The test steers it through the
environment it inherits from the parent:

  REMOTE_FAKE_CHILD_MODE   serve (default): fake_video_server on PORT;
                           never_ready: never listens (sleeps for a minute);
                           exit: ends at once with code 3, as a child whose port was taken
  REMOTE_FAKE_CHILD_ARGS   further fake_video_server options (e.g. "--packets F --loop")
  REMOTE_FAKE_CHILD_REPORT a file that gets one line "CHILD <pid> <argv...>" per start

The wrapper script the tests install as SourceProcessHost records the signal state and the open
descriptors of the started process before it runs this file.
"""

import os
import shlex
import sys
import time

import fake_video_server


def main(argv):
    report = os.environ.get("REMOTE_FAKE_CHILD_REPORT")
    if report:
        with open(report, "a") as f:
            f.write("CHILD %d %s\n" % (os.getpid(), " ".join(argv)))
    if len(argv) != 1:
        print("usage: remote_fake_child.py PORT", file=sys.stderr)
        return 2
    mode = os.environ.get("REMOTE_FAKE_CHILD_MODE", "serve")
    if mode == "never_ready":
        time.sleep(60)
        return 0
    if mode == "exit":
        return 3
    extra = shlex.split(os.environ.get("REMOTE_FAKE_CHILD_ARGS", ""))
    return fake_video_server.main(["--port", argv[0], "--exit-after-s", "60"] + extra)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
