#!/usr/bin/env bash
# Seeds: install scripts of the shapes the Installer's tests use.
set -eu
out=$1
mkdir -p "$out"
printf 'echo hello\r\necho %%~dp0 and %%~dp0 >> "%%~dp0out.txt"\r\n\r\n\n \t \r\nexit 3\nprintf last\r' > "$out/crlf.bat"
printf 'copy "%%~dp0a" "%%~dp0b"\n%%~dp%%~dp00\n' > "$out/placeholders.bat"
printf 'echo a\0b\n\r\r\n\n' > "$out/nul.bat"
{ printf 'echo '; head -c 5000 /dev/zero | tr '\0' x; printf '\r\nnext\n'; } > "$out/long.bat"
