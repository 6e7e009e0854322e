#!/bin/sh
# Plug-ins and the manager export their entry points and nothing else.
stage=$1
fail=0
check() {
  lib=$1; shift
  want=$(printf '%s\n' "$@" | sort)
  got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v '^_\(init\|fini\|edata\|end\|_bss_start\)$' | sort)
  if [ "$got" != "$want" ]; then
    echo "FAIL $lib exports:"; echo "$got"; fail=1
  else
    echo "ok $lib"
  fi
}
check "$stage/private/DadiveR3/core/VezaviDudaradA3.so" pxGetRegisterBank
for p in "$stage"/private/Codec/Test/TestPlugins/TestPlugin*.so; do
  check "$p" pxCanUnloadPlugin pxGetClassEntryTable pxGetModuleInterface pxInternalCreateObject
done
# MediaPipeline's lazily loaded OpenCV picture work: its one C entry point.
check "$stage/private/Codec/StreamCodec/MediaPipeline/MediaPipelineOpenCv.so" lumendeck_opencv_tools
exit $fail
