#!/bin/sh
# What ships holds nothing of the test component: no file that the test stage's "test"
# install put down (install_manifest_test.txt) is in the shipped tree.
#   check_shipped_tree.sh <shipped tree> <test stage> <build folder>
shipped=$1 test_stage=$2 build=$3
manifest=$build/install_manifest_test.txt
[ -s "$manifest" ] || { echo "no test component installed ($manifest)"; exit 1; }
fail=0
while IFS= read -r path; do
  rel=${path#"$test_stage"/}
  if [ -e "$shipped/$rel" ]; then echo "test file shipped: $rel"; fail=1; fi
done < "$manifest"
[ $fail -eq 0 ] && echo "shipped tree holds no test file ($(wc -l < "$manifest") checked)"
exit $fail
