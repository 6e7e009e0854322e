#!/usr/bin/env bash
# Seeds: the request bodies and heads of the log tests, the password forms pages send, and
# page text with line breaks and other control characters.
set -eu
out=$1
mkdir -p "$out"
i=0
while IFS= read -r line; do
  printf '%b' "$line" > "$out/seed_$((i++))"
done <<'SEEDS'
{"user_pwd": "abc", "user_name": "admin", "url": "rtsp://admin:pw@10.0.0.1:554/x"}
{"user_\\u0070wd": "s", "chann_sn": "rtsp://u:p@h/x"}
{"url": "rtsp:\\/\\/admin:p\\"w@host\\/x"}
POST /lumendeck/x?user_pwd=s3&u=rtsp%3A%2F%2Fa%3Ab%40h HTTP/1.1\r\nAuthorization: Basic YWJj\r\nCookie: a=b\r\n\r\n
rtsp://admin:Ab#1/2?3 4"5@6@10.0.0.1:554/ch1?x=a@b
Hash#/Sl?Qm Sp"Qt@At
{"file_path": "../x\\n2027-01-01 FORGED.mp4", "chann_sn": "c\r\nFORGED\x1b[31m\xe2\x80\xa8\xc2\x85\x7f"}
SEEDS
