#!/usr/bin/python3
"""Checks the staged slice.so: SONAME "slice.so", and for every interface of Slice/prx its
proxy (IceProxy::N::<I>) and skeleton (N::<I>) with one exported function per operation, so
plug-ins can call the proxies and derive servants across the library boundary.

  check_slice_exports.py SLICE_SO PRX_DIR
"""

import glob
import os
import re
import subprocess
import sys

# Operations per interface, as the wire contract has them.
EXPECTED_COUNTS = {"SessionLogin": 5, "SessionPing": 1, "SessionVideo": 20, "SessionVideoV2": 29, "StreamCallback": 1}


def interfaces(prx_dir):
    """{interface: [operations]} parsed from the .ice files."""
    found = {}
    for path in sorted(glob.glob(os.path.join(prx_dir, "*.ice"))):
        with open(path) as f:
            text = re.sub(r"//[^\n]*", "", f.read())
        for name, body in re.findall(r"interface\s+(\w+)\s*\{(.*?)\n\}", text, re.S):
            found[name] = re.findall(r"\bint\s+(\w+)\s*\(", body)
    return found


def main(so_path, prx_dir):
    dynamic = subprocess.run(["readelf", "-d", so_path], capture_output=True, text=True, check=True).stdout
    symbols = subprocess.run(["nm", "-DC", "--defined-only", so_path], capture_output=True, text=True, check=True).stdout
    problems = []
    if "Library soname: [slice.so]" not in dynamic:
        problems.append("SONAME is not slice.so")
    ifaces = interfaces(prx_dir)
    for name, count in EXPECTED_COUNTS.items():
        ops = ifaces.get(name)
        if ops is None:
            problems.append("interface %s missing from %s" % (name, prx_dir))
            continue
        if len(ops) != count:
            problems.append("%s has %d operations, expected %d" % (name, len(ops), count))
        for needed in ["typeinfo for N::%s\n" % name, "typeinfo for IceProxy::N::%s\n" % name,
                       " N::%s::_iceDispatch(" % name]:
            if needed not in symbols:
                problems.append("not exported: %s" % needed.strip())
        for op in ops:
            for needed in (" N::%s::_iceD_%s(" % (name, op), " IceProxy::N::%s::_iceI_begin_%s(" % (name, op),
                           " IceProxy::N::%s::end_%s(" % (name, op)):
                if needed not in symbols:
                    problems.append("not exported: %s...)" % needed.strip())
    for p in problems:
        print("FAIL " + p)
    print("%d interfaces, %d operations checked" % (len(ifaces), sum(len(v) for v in ifaces.values())))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
