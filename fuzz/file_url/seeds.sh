#!/usr/bin/env bash
# Seeds: file:// URLs as pages build them, with escapes, hosts and broken escapes; other schemes.
set -eu
out=$1
mkdir -p "$out"
printf 'file:///data/dir%%20with%%20space/%%C3%%A9t%%C3%%A9.mp4' > "$out/escaped"
printf 'file://localhost/data/a.mp4' > "$out/localhost"
printf 'file://otherhost/data/a.mp4' > "$out/other_host"
printf 'file:///data/a%%00.mp4' > "$out/nul"
printf 'FILE:///data/%%4' > "$out/broken_escape"
printf '/data/plain%%20path.mp4' > "$out/plain"
printf 'rtsp://127.0.0.1/live' > "$out/rtsp"
