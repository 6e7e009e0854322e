#!/usr/bin/env bash
# Seeds: query ranges and record tables as a recorded-video server answers them.
set -eu
out=$1
mkdir -p "$out"
printf '2024-05-01 00:00:00\n2024-05-01 23:59:59\n2024-05-01 00:00:00\n2024-05-01 00:10:00\n' > "$out/one_record"
printf '2024-05-01 00:00:00\n2024-05-01 23:59:59\n2024-04-30 23:00:00\n2024-05-02 01:00:00\n2024-05-01T10:00:00\n2024-05-01T10:30:00\n' > "$out/across_days"
printf '2024-05-01\n2024-05-01\n' > "$out/short"
printf '2024-05-01   10:00:00\n2024-05-01 T 11:00:00\n' > "$out/blanks"
printf '9999-99-99 99:99:99\n-001-01-01 00:00:00\n' > "$out/out_of_range"
