#!/usr/bin/env bash
# Seeds: the shipped configure.ini files and a few hand-made shapes.
set -eu
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
i=0
for f in "$root"/Codec/*/*/config/configure.ini "$root"/Codec/*/*/*/config/configure.ini; do
  [ -f "$f" ] && cp "$f" "$out/shipped_$((i++)).ini"
done
printf '[LISTEN]\r\nvideo_port = 9000\r\n' > "$out/crlf.ini"
printf '[a]\nk="quoted"\n;comment\n[b]\nk=\n' > "$out/quotes.ini"
printf '[unterminated\nkey\n=value\n' > "$out/broken.ini"
