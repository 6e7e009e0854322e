#!/usr/bin/env bash
# Seeds: the bodies the tests post, each behind the byte that picks its command (the index of
# the name in the target's table).
set -eu
out=$1
mkdir -p "$out"
put() { printf "\\x$(printf %02x "$1")%s" "$3" > "$out/$2"; }
put 4 real_play '{"protocol": 20002, "url": "rtsp://admin:pw@127.0.0.1:8554/live", "stream": 1, "seq": 10, "port": "554"}'
put 4 real_play_empty '{}'
put 5 real_stop '{"sessid": "session-1"}'
put 7 real_resize '{"sessid": "session-1", "width": 704, "height": 576}'
put 7 real_resize_bad '{"sessid": "x", "width": 1e20, "height": 576}'
put 8 real_ptz '{"sessid": "session-1", "command": 21, "stop_flag": 0, "index": 0, "speed": 4}'
put 9 real_snap '{"sessid": "session-1", "file_path": "cam/a.jpg"}'
put 9 real_snap_file '{"sessid": "session-1", "file_path": "snap.jpg"}'
put 9 real_snap_escape '{"sessid": "session-1", "file_path": "../x.jpeg"}'
put 28 version '{"method": "real_play"}'
put 2 set_config 'not json'
put 12 record_play '{"sessid": "session-1", "start_time": "2020-01-01 00:00:00"}'
put 5 nested '[[[[[[[[[[[[[[[[[[[["'
