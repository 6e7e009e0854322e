#!/bin/sh
# MediaFileKit.so exports the plug-in entry points and the kit's classes, and nothing else.
lib=$1
bad=$(nm -DC --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  grep -v '^_\(init\|fini\|edata\|end\|_bss_start\)$' |
  grep -v '^px\(GetModuleInterface\|GetClassEntryTable\|InternalCreateObject\|CanUnloadPlugin\)$' |
  grep -Ev '^((typeinfo|typeinfo name|vtable) for )?(FileAnalyzer|FileAnalyzerZQ|FileAnalyzeStrategy|FileEncoder|FileEncoderZQ|FileDecoder|VideoDecoder|SWSScaler)(::|$)')
if [ -n "$bad" ]; then
  echo "FAIL $lib also exports:"; echo "$bad"; exit 1
fi
for cls in FileAnalyzer FileAnalyzerZQ FileAnalyzeStrategy FileEncoder FileEncoderZQ FileDecoder VideoDecoder SWSScaler; do
  nm -DC --defined-only "$lib" | grep -q " $cls::" || { echo "FAIL $lib does not export $cls"; exit 1; }
done
echo "ok $lib"
