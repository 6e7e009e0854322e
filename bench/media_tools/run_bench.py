#!/usr/bin/env python3
"""MediaPipeline's media tools against ffmpeg. Build the tree and stage its test stage first
(cmake --install <build dir> --prefix <build dir>/test-stage, as scripts/test.sh does), then:
    bench/media_tools/run_bench.py [<build dir>]   (default: build, from the current folder)
It uses the tests' media tool (build/.../mediapipeline_media_tool, which loads MediaPipeline
from <build dir>/test-stage) and measures:
1. The packager's throughput per container: the packets of a 1080p H.264 clip (500 pictures,
   fed 40 times over) packaged in the tool's process, against
   `ffmpeg -stream_loop 39 -i <same packets in NUT> -c copy -f <container> /dev/null`
   (ffmpeg's own -benchmark real time, so neither side counts its start). Best of five.
2. The transcoder, 1080p -> 704x576 H.264 at 1 Mbit/s with a line of overlay text, against
   `ffmpeg -vf scale=704:576,drawtext -c:v libx264 -preset ultrafast -tune zerolatency` of the
   same input: CPU seconds (user + system of the whole process) per picture. Best of three.
3. The first screen at 1080p: milliseconds from feeding the first key frame to holding its
   JPEG, for a fresh first screen: the first in a process, and the median of the next 19.
"""
import glob
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

FONT = "/usr/share/fonts/truetype/arphic/ukai.ttc"
TEXT = "LumenDeck Camera 1"
FRAMES = int(os.environ.get("FRAMES", "500"))
REPEAT = 40  # the clip fed this many times to the packager


def ff(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args], check=True)


def cpu_of(cmd, env=None):
    """(CPU seconds, wall seconds, stdout) of one run of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, check=True)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, r.stdout + r.stderr


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    tools = glob.glob(os.path.join(build, "**", "mediapipeline_media_tool"), recursive=True)
    if not tools:
        raise SystemExit("no mediapipeline_media_tool under %s" % build)
    tool = tools[0]
    # The tool loads MediaPipeline from the build's test stage, as the tests do.
    stage = os.path.join(build, "test-stage")
    if not os.path.isdir(os.path.join(stage, "private")):
        raise SystemExit("no staged tree at %s: stage it as scripts/test.sh does "
                         "(cmake --install %s --prefix %s)" % (stage, build, stage))
    work = tempfile.mkdtemp(prefix="media-tools-bench-")
    clip = os.path.join(work, "clip_1080p.h264")
    ff("-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", str(FRAMES), "-c:v", "libx264",
       "-preset", "veryfast", "-bf", "0", "-g", "50", "-pix_fmt", "yuv420p", clip)
    nut = os.path.join(work, "clip_1080p.nut")
    ff("-r", "25", "-i", clip, "-c", "copy", nut)
    print("media: %d pictures of 1920x1080 H.264, %.1f MB" % (FRAMES, os.path.getsize(clip) / 1e6))

    print("\n1. packager, %d packets (the clip %d times), best of 5:" % (FRAMES * REPEAT, REPEAT))
    print("   %-6s %10s %10s %8s" % ("", "packager", "ffmpeg", "ratio"))
    muxers = {"flv": ["-f", "flv"], "mp4": ["-f", "mp4", "-movflags", "frag_keyframe+empty_moov+default_base_moof"],
              "mpeg": ["-f", "mpeg"], "h264": ["-f", "h264"]}
    for ext, fmt in muxers.items():
        ours = min(float(re.search(r"seconds ([0-9.]+)", subprocess.run(
            [tool, "package", clip, "/dev/null", "--name", "x." + ext, "--repeat", str(REPEAT)], capture_output=True,
            text=True, check=True).stdout).group(1)) for _ in range(5))
        theirs = min(_ffmpeg_rtime(nut, fmt) for _ in range(5))
        print("   %-6s %8.3f s %8.3f s %7.1fx" % (ext, ours, theirs, theirs / ours))

    print("\n2. transcoder 1080p -> 704x576, 1 Mbit/s, overlay text, CPU per picture, best of 3:")
    ini = os.path.join(work, "font.ini")
    with open(ini, "w") as f:
        f.write("[SETTING]\noverlay_font=%s\n" % FONT)
    env = dict(os.environ, LUMENDECK_MEDIAPIPELINE_INI=ini)
    ours = min(cpu_of([tool, "transcode", clip, os.path.join(work, "ours.h264"), "--width", "704", "--height", "576",
                       "--bitrate", "1000000", "--text", TEXT, "--x", "20", "--y", "100", "--scale", "0.4"],
                      env)[0] for _ in range(3))
    drawtext = "drawtext=fontfile=%s:text='%s':x=20:y=60:fontsize=40:fontcolor=white" % (FONT, TEXT)
    theirs = min(cpu_of(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", clip, "-vf",
                         "scale=704:576," + drawtext, "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                         "zerolatency", "-b:v", "1M", "-f", "h264", "-y", "/dev/null"])[0] for _ in range(3))
    print("   transcoder %.2f ms, ffmpeg %.2f ms, ratio %.2f" % (1000 * ours / FRAMES, 1000 * theirs / FRAMES,
                                                               ours / theirs))

    print("\n3. first screen 1080p, key frame -> JPEG (quality 90):")
    out = subprocess.run([tool, "firstscreen", clip, os.path.join(work, "first.jpg"), "--runs", "20"],
                         capture_output=True, text=True, check=True).stdout
    first = float(re.search(r"first_ms ([0-9.]+)", out).group(1))
    median = float(re.search(r"median_ms ([0-9.]+)", out).group(1))
    print("   first in the process %.1f ms, then median %.1f ms" % (first, median))
    subprocess.run(["rm", "-rf", work])


def _ffmpeg_rtime(nut, fmt):
    r = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-benchmark", "-stream_loop", str(REPEAT - 1), "-i", nut, "-c",
                        "copy", *fmt, "-y", "/dev/null"], capture_output=True, text=True, check=True)
    return float(re.search(r"rtime=([0-9.]+)s", r.stdout + r.stderr).group(1))


if __name__ == "__main__":
    main()
