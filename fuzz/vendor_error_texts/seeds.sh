#!/usr/bin/env bash
# Seeds: the shipped error-text files and a few hand-made line shapes.
set -eu
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
cp "$root/Codec/StreamCodec/HikvisionSource/NET_DVR_Error.ini" "$out/hikvision.ini"
cp "$root/Codec/StreamCodec/DahuaSource/NET_DVR_Error.ini" "$out/dahua.ini"
printf '#define\tNET_DVR_SAMPLE_CODE 7 //sample\r\n#define NET_DVR_LF_ONLY 8 //x\n' > "$out/mixed.ini"
printf '#define NET_SAMPLE _EC(12) //a\r\n#define NET_SAMPLE2 _EC(99999) //five digits\r\n' > "$out/dahua_lines.ini"
printf '#define NET_DVR_' > "$out/cut.ini"
