#!/usr/bin/env bash
# Seeds: answers as the management-server stub and the tests give them, and broken ones.
set -eu
out=$1
mkdir -p "$out"
printf '{"error":0,"message":"success","data":{"ipaddr":"127.0.0.1","port":9001,"stream_idx":1}}' > "$out/ok.json"
printf '{"error":1001,"message":"token expired"}' > "$out/refused.json"
printf '{"error":0,"data":{"ipaddr":"127.0.0.1 -p 1","port":"9"}}' > "$out/options.json"
printf '{\n\t"chann_sn" : "ch1",\n\t"token" : "t"\n}\n' > "$out/styled.json"
printf '<html>502 Bad Gateway</html>' > "$out/html.txt"
printf 'https://cms.example.com:8443/base' > "$out/url.txt"
printf '[[[[[[[[[[{"data":{"port":1e99}}]]]]]]]]]]' > "$out/deep.json"
