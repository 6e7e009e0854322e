# Sourced by the shell benchmarks with their arguments: sets `stage` to the staged tree they
# load, from `--stage <dir>`, else `<build dir>/stage` of a build folder argument, else the
# checkout's build/stage. `need_staged <program>` stops when the tree lacks a benchmark
# program (they are staged by a build with -DLUMENDECK_BENCH=ON and `cmake --install`).
stage=""
build=""
while [ $# -gt 0 ]; do
  case $1 in
    --stage) stage=${2:?--stage needs a folder}; shift 2 ;;
    --stage=*) stage=${1#--stage=}; shift ;;
    -*) echo "usage: $0 [--stage <staged tree>] [<build dir>]" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
stage=${stage:-${build:-$(dirname "$0")/../../build}/stage}
if [ ! -d "$stage/private" ]; then
  echo "no staged tree at $stage: build, run cmake --install, or name the tree with --stage" >&2
  exit 1
fi
stage=$(realpath "$stage")

need_staged() {
  if [ ! -x "$1" ]; then
    echo "no $1: configure with -DLUMENDECK_BENCH=ON, build and cmake --install" >&2
    exit 1
  fi
}
