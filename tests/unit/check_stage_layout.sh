#!/bin/sh
# The staged install tree has the folders every deliverable relies on.
stage=$1
fail=0
for p in private/DadiveR3/core/VezaviDudaradA3.so 3rdparty videoIpc fonts tmp; do
  if [ ! -e "$stage/$p" ]; then echo "missing $p"; fail=1; fi
done
[ $fail -eq 0 ] && echo "stage layout ok"
exit $fail
