#!/usr/bin/env bash
# Builds and stages the system (build/stage), then starts it on its built-in default: a clip
# of FFmpeg's test pattern (made once, at the first run), served on loopback by the GStreamer
# RTSP test server, and BridgeHost, whose demo page at http://127.0.0.1:3080/ plays it. The
# same clip is channel 1 of a simulated Hikvision and a simulated Dahua device (the vendor SDK
# stand-ins), which the page plays with ?device=hikvision or ?device=dahua, and today's
# recordings of a recorded-video service (?view=recorded), which also serves the talkback of
# "Hold to talk" behind a management server. Those two services are the test peers of
# tests/peers: stand-ins for outside servers, so they stay in the source tree and never ship.
# Runs in the foreground; Ctrl-C stops everything it started. LUMENDECK_BUILD_DIR names
# another build folder than build/.
#
#   scripts/run.sh [--stage DIR]
#
# --stage DIR starts the tree staged in DIR as it is, without building; the demo's own files
# (the clip, the consoles) then go to DIR/../demo.
set -euo pipefail
stage=
if [ "${1:-}" = --stage ] && [ -d "${2:-}" ] && [ $# -eq 2 ]; then
  stage=$(realpath "$2")
elif [ $# -ne 0 ]; then
  echo "usage: scripts/run.sh [--stage DIR]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${LUMENDECK_BUILD_DIR:-build}")

if [ -z "$stage" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX="$build/stage"
  cmake --build "$build" -j"$(nproc)"
  cmake --install "$build" > /dev/null
  stage=$build/stage
fi
host_dir=$stage/private/Codec/LumenDeck
demo=$(dirname "$stage")/demo
mkdir -p "$demo"

# The port, process and settings helpers the Python tests use.
testlib() { /usr/bin/python3 "$root/tests/common/lumendeck_testlib.py" "$@"; }
# True when nothing listens on the loopback port.
port_free() { testlib port-free "$1" 2>/dev/null; }

if ! port_free 3080; then
  echo "Port 3080 is taken (is LumenDeck already running?); stop that program first." >&2
  exit 1
fi

# The default source: ten minutes of the test pattern (colour bars, a running counter).
clip=$demo/testsrc.h264
if [ ! -s "$clip" ]; then
  echo "Making the demo clip (once) ..."
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 600 \
    -c:v libx264 -preset ultrafast -tune zerolatency -g 25 -bf 0 -pix_fmt yuv420p -f h264 "$clip.part"
  mv "$clip.part" "$clip"
fi

pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do
    # BridgeHost's child stream processes first, then the programs themselves.
    for child in $(testlib children-of "$pid" 2>/dev/null || true); do kill "$child" 2>/dev/null || true; done
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'echo; echo "Stopping ..."; exit 0' INT TERM

# start_peer NAME PROGRAM ARGS...: starts a peer of tests/peers (its console in
# $demo/NAME.out and .err) and waits until it prints "READY <port>"; the port goes to
# $peer_port.
start_peer() {
  local name=$1
  shift
  /usr/bin/python3 "$@" > "$demo/$name.out" 2> "$demo/$name.err" &
  local pid=$!
  pids+=("$pid")
  peer_port=
  for _ in $(seq 300); do
    peer_port=$(sed -n 's/^READY \([0-9]*\).*/\1/p' "$demo/$name.out" 2>/dev/null)
    [ -n "$peer_port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "The $name server did not start." >&2
  cat "$demo/$name.err" >&2
  exit 1
}

# The RTSP server, on 8554 when that is free.
rtsp_port=8554
port_free "$rtsp_port" || rtsp_port=0
start_peer rtsp tests/peers/rtsp_server.py --port "$rtsp_port" --stream "live=h264:$clip"
source_url="rtsp://127.0.0.1:$peer_port/live"

# The recorded-video service (SessionVideoV2): the clip as today's recordings of channel
# "demo-1", a few ranges with gaps between them, times of the local day. Paced by its reader,
# with keep-alives while paused. It is the talkback server too, and plays back what it hears.
today=$(date +%Y-%m-%d)
recorded_sn=demo-1
start_peer recorded tests/peers/fake_video_server.py --slice-dir "$root/Slice/prx" --packets "$clip" \
  --interval-ms 0 --keepalive-ms 100 --day "$today" --day-ranges 01:00-04:30,08:00-12:00,14:00-18:45 \
  --talkback-echo --exit-after-s inf
recorded_port=$peer_port
# The management server, which names that service as the talkback server of every channel.
start_peer management tests/peers/management_server.py --answer \
  "{\"error\": 0, \"message\": \"success\", \"data\": {\"ipaddr\": \"127.0.0.1\", \"port\": $recorded_port, \"stream_idx\": 1}}"
cms_url="http://127.0.0.1:$peer_port"

# BridgeHost's settings: a frame port and the port of its own Ice adapter; each keeps its
# configured value when that is free (the Ice adapter's default, 10000, unless configured).
ini=$host_dir/config/configure.ini
# free_setting KEY DEFAULT: the port of [LISTEN] KEY (else DEFAULT) when it is free, else a free one.
free_setting() {
  local port
  port=$(sed -n "s/^$1=\([0-9]*\).*/\1/p" "$ini" | head -1)
  port=${port:-$2}
  if [ -z "$port" ] || ! port_free "$port"; then
    port=$(testlib free-port)
  fi
  echo "$port"
}
video_port=$(free_setting video_port "")
ice_port=$(free_setting ice_port 10000)
testlib write-ini "$ini" LISTEN "video_port=$video_port" "ice_port=$ice_port"
# Where downloads land: [FILES] download_root (below the install root when relative), else
# the install root's downloads/.
download_root=$(sed -n 's/^download_root=\(.*\)$/\1/p' "$ini" | head -1)
download_root=${download_root:-downloads}
case $download_root in /*) ;; *) download_root=$stage/$download_root ;; esac
# Two simulated devices for the device road: the vendor SDK stand-ins read this file (through
# $LUMENDECK_DEVICE_SIM, in BridgeHost and in its children) and play the clip as channel 1,
# live and as a recording of today. The password is made anew at every start.
device_pwd=$(head -c 9 /dev/urandom | base64 | tr -d '/+=')
cat > "$demo/devices.json" <<JSON
{"call_log": "$demo/device_calls.log", "devices": [
 {"vendor": "hikvision", "address": "127.0.0.1", "port": 8000, "user": "admin", "password": "$device_pwd",
  "channels": [{"channel": 1, "main": "$clip", "recordings": [
    {"start": "$today 00:00:00", "end": "$today 23:59:59", "file": "$clip", "name": "demo-$today"}]}]},
 {"vendor": "dahua", "address": "127.0.0.1", "port": 37777, "user": "admin", "password": "$device_pwd",
  "channels": [{"channel": 1, "main": "$clip", "recordings": [
    {"start": "$today 00:00:00", "end": "$today 23:59:59", "file": "$clip", "name": "demo-$today"}]}]}]}
JSON
export LUMENDECK_DEVICE_SIM=$demo/devices.json
# The demo page plays this source unless its address names another (?src=...), one of these
# devices (?device=hikvision, ?device=dahua), or the demo clip as a media file (?file=,
# protocol 1). Its recorded view shows the recorded-video service's day, its downloads name
# the folder they land in, and its talkback asks the management server.
cat > "$host_dir/www/demo.json" <<JSON
{"source": "$source_url", "file": "$clip", "devices": {
 "hikvision": {"protocol": 2, "ipaddr": "127.0.0.1", "port": 8000, "channel": 1, "user_name": "admin",
               "user_pwd": "$device_pwd"},
 "dahua": {"protocol": 3, "ipaddr": "127.0.0.1", "port": 37777, "channel": 1, "user_name": "admin",
           "user_pwd": "$device_pwd"}},
 "recorded": {"ipaddr": "127.0.0.1", "port": $recorded_port, "chann_sn": "$recorded_sn", "day": "$today"},
 "download_root": "$download_root",
 "talkback": {"cms_url": "$cms_url", "chann_sn": "$recorded_sn"}}
JSON

# BridgeHost logs to its console as well as to its log file; that console goes to a file.
(cd "$host_dir" && exec ./BridgeHost > "$demo/bridgehost.out" 2>&1) &
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 100); do
  port_free 3080 || break
  kill -0 "$host_pid" 2>/dev/null || { echo "BridgeHost ended at start." >&2; exit 1; }
  sleep 0.1
done
echo
echo "LumenDeck is running. Source: $source_url"
echo "Open the page: http://127.0.0.1:3080/ (the clip as a media file: http://127.0.0.1:3080/?file=)"
echo "Simulated devices: http://127.0.0.1:3080/?device=hikvision and http://127.0.0.1:3080/?device=dahua"
echo "Today's recordings: http://127.0.0.1:3080/?view=recorded (SessionVideoV2 at 127.0.0.1:$recorded_port)"
echo "(log: $host_dir/log/LumenDeck.log; downloads: $download_root; Ctrl-C stops everything)"
wait "$host_pid"
