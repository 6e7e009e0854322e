#!/usr/bin/env bash
# Seeds: requests as the tests and the page send them.
set -eu
out=$1
mkdir -p "$out"
put() { printf '%b' "$2" > "$out/$1"; }
put version 'POST /lumendeck/version HTTP/1.1\r\nHost: 127.0.0.1:3080\r\nContent-Length: 2\r\n\r\n{}'
put real_play 'POST /lumendeck/real_play HTTP/1.1\r\nHost: 127.0.0.1:3080\r\nOrigin: http://127.0.0.1:3080\r\nContent-Type: application/json\r\nContent-Length: 62\r\n\r\n{"protocol": 20002, "url": "rtsp://admin:pw@127.0.0.1/live"}'
put preflight 'OPTIONS /lumendeck/real_play HTTP/1.1\r\nHost: localhost:3080\r\nOrigin: http://localhost:3080\r\nAccess-Control-Request-Method: POST\r\nAccess-Control-Request-Private-Network: true\r\n\r\n'
put frames 'GET /lumendeck/real_frames?sessid=live:frames=3&width=64&height=32&frame_type=1 HTTP/1.1\r\nHost: 127.0.0.1:3081\r\n\r\n'
put static 'GET /index.html?token=abc HTTP/1.1\r\nHost: [::1]:3080\r\nCookie: a=b\r\nAuthorization: Basic YWJj\r\n\r\n'
put foreign 'POST /lumendeck/real_stop HTTP/1.1\r\nHost: rebind.example:3080\r\nOrigin: null\r\nContent-Length: 17\r\n\r\n{"sessid": "x"}\r\n'
put broken 'GET\r\n\r\n'
put pipelined 'POST /lumendeck/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}POST /lumendeck/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}'
head -c 4200 /dev/zero | tr '\0' 'a' | sed 's/^/GET \/ HTTP\/1.1\r\nX-Pad: /' > "$out/oversized"
printf '\r\n\r\n' >> "$out/oversized"
