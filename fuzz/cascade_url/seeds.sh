#!/usr/bin/env bash
# Seeds: the local cascade URL, a remote video service's and broken forms.
set -eu
out=$1
mkdir -p "$out"
printf 'cascade://127.0.0.1:0:20007:0' > "$out/local"
printf 'cascade://10.0.0.5:10000:20006:cam-7:extra' > "$out/remote"
printf 'cascade://host -p 1:2:20006:x' > "$out/injection"
printf 'xx cascade://a:b:c' > "$out/short"
printf 'cascade://:::' > "$out/empty_parts"
