#!/usr/bin/env bash
# Builds and stages the system (build/stage), then starts it on its built-in default: a clip
# of FFmpeg's test pattern (made once, at the first run), served on loopback by the GStreamer
# RTSP test server, and BridgeHost, whose demo page at http://127.0.0.1:3080/ plays it. The
# same clip is channel 1 of a simulated Hikvision and a simulated Dahua device (the vendor SDK
# stand-ins), which the page plays with ?device=hikvision or ?device=dahua.
# Runs in the foreground; Ctrl-C stops everything it started. LUMENDECK_BUILD_DIR names
# another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${LUMENDECK_BUILD_DIR:-build}")

cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX="$build/stage"
cmake --build "$build" -j"$(nproc)"
cmake --install "$build" > /dev/null
stage=$build/stage
host_dir=$stage/private/Codec/LumenDeck
demo=$build/demo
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

# The RTSP server, on 8554 when that is free.
rtsp_port=8554
port_free "$rtsp_port" || rtsp_port=0
/usr/bin/python3 tests/peers/rtsp_server.py --port "$rtsp_port" --stream "live=h264:$clip" \
  > "$demo/rtsp.out" 2> "$demo/rtsp.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^READY' "$demo/rtsp.out" 2>/dev/null && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$demo/rtsp.err" >&2; exit 1; }
  sleep 0.1
done
rtsp_port=$(sed -n 's/^READY \([0-9]*\).*/\1/p' "$demo/rtsp.out")
[ -n "$rtsp_port" ] || { echo "The RTSP server did not start." >&2; cat "$demo/rtsp.err" >&2; exit 1; }
source_url="rtsp://127.0.0.1:$rtsp_port/live"

# BridgeHost's settings need a frame port: keep the configured one when it is free.
ini=$host_dir/config/configure.ini
video_port=$(sed -n 's/^video_port=\([0-9]*\).*/\1/p' "$ini" | head -1)
if [ -z "$video_port" ] || ! port_free "$video_port"; then
  video_port=$(testlib free-port)
fi
testlib write-ini "$ini" LISTEN "video_port=$video_port"
# Two simulated devices for the device road: the vendor SDK stand-ins read this file (through
# $LUMENDECK_DEVICE_SIM, in BridgeHost and in its children) and play the clip as channel 1,
# live and as a recording of today. The password is made anew at every start.
device_pwd=$(head -c 9 /dev/urandom | base64 | tr -d '/+=')
today=$(date +%Y-%m-%d)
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
# protocol 1).
cat > "$host_dir/www/demo.json" <<JSON
{"source": "$source_url", "file": "$clip", "devices": {
 "hikvision": {"protocol": 2, "ipaddr": "127.0.0.1", "port": 8000, "channel": 1, "user_name": "admin",
               "user_pwd": "$device_pwd"},
 "dahua": {"protocol": 3, "ipaddr": "127.0.0.1", "port": 37777, "channel": 1, "user_name": "admin",
           "user_pwd": "$device_pwd"}}}
JSON

# BridgeHost logs to its console as well as to its log file; that console goes to a file.
(cd "$host_dir" && exec ./BridgeHost > "$demo/bridgehost.out" 2>&1) &
pids+=($!)
for _ in $(seq 100); do
  port_free 3080 || break
  kill -0 "${pids[1]}" 2>/dev/null || { echo "BridgeHost ended at start." >&2; exit 1; }
  sleep 0.1
done
echo
echo "LumenDeck is running. Source: $source_url"
echo "Open the page: http://127.0.0.1:3080/ (the clip as a media file: http://127.0.0.1:3080/?file=)"
echo "Simulated devices: http://127.0.0.1:3080/?device=hikvision and http://127.0.0.1:3080/?device=dahua"
echo "(log: $host_dir/log/LumenDeck.log; Ctrl-C stops everything)"
wait "${pids[1]}"
