#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
LOG=/tmp/lumendeck-apt.log

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $(grep -v '^#' .ci/packages.txt) > "$LOG" 2>&1 \
  || { tail -50 "$LOG"; exit 1; }
# The live FLV page test fetches mpegts.js with npm. Where Node.js comes from NodeSource it
# already carries npm, and Debian's npm package conflicts with that nodejs.
if ! command -v npm > /dev/null; then
  $SUDO apt-get install -y -qq npm >> "$LOG" 2>&1 || { tail -50 "$LOG"; exit 1; }
fi
