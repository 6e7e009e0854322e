"""Small helpers shared by LumenDeck's Python test harnesses and scripts/run.sh.

Each does one job and knows no particular test:
- take_args(): the harness flags (--stage and the like) out of sys.argv.
- wait_until(): polls a condition until it holds or a time-out passes.
- free_port() / port_open() / port_free(): loopback ports.
- write_ini(): keys set in a configure.ini, the rest of the file kept.
- children_of() / process_name() / stop_process(): the processes a test started.
- SocketBuffer: buffered reads of exact lengths and marked ends from a socket.
- FrameChunk: the fields of one frame-port chunk (1024-byte header, then the picture).

Run as a script it offers the few a shell script needs (`--help` lists them).
"""
import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import time


def take_args(args):
    """Moves every `--NAME VALUE` whose NAME is a key of `args` from sys.argv into `args`;
    the rest of sys.argv is left for unittest."""
    rest = [sys.argv[0]]
    it = iter(sys.argv[1:])
    for a in it:
        key = a[2:] if a.startswith("--") else None
        if key in args:
            args[key] = next(it)
        else:
            rest.append(a)
    sys.argv[:] = rest


def wait_until(check, timeout, interval=0.05):
    """True once `check()` holds, polled every `interval` s for at most `timeout` s."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if check():
            return True
        time.sleep(interval)
    return bool(check())


# -- loopback ports --------------------------------------------------------------------------

def free_port():
    """A loopback port nothing is bound to right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    """True when something accepts connections on the loopback port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def port_free(port):
    """True when nothing listens on the loopback port (closed connections waiting out their
    time do not count, as the servers bind with address reuse)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except (OSError, OverflowError):  # taken, or not a port at all
            return False


# -- settings --------------------------------------------------------------------------------

def write_ini(path, sections):
    """Sets the keys of `sections` ({section: {key: value}}) in the ini file at `path`: a key
    already there is replaced in place, a missing one goes at the end of its section, and a
    missing section is added at the end of the file."""
    with open(path) as f:
        lines = f.read().splitlines()
    out, current, done = [], None, set()

    def flush(section):
        for k, v in sections.get(section, {}).items():
            if (section, k) not in done:
                out.append("%s=%s" % (k, v))
                done.add((section, k))

    for line in lines:
        m = re.match(r"^\[(.+)\]\s*$", line)
        if m:
            if current:
                flush(current)
            current = m.group(1)
            out.append(line)
            continue
        kv = re.match(r"^([^;#=]+)=", line)
        if current and kv and kv.group(1).strip() in sections.get(current, {}):
            k = kv.group(1).strip()
            out.append("%s=%s" % (k, sections[current][k]))
            done.add((current, k))
            continue
        out.append(line)
    if current:
        flush(current)
    for section, keys in sections.items():
        rest = [(k, v) for k, v in keys.items() if (section, k) not in done]
        if rest:
            out.append("[%s]" % section)
            out.extend("%s=%s" % kv for kv in rest)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# -- processes -------------------------------------------------------------------------------

def children_of(pid):
    """Ids of the live processes whose parent is `pid`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid and fields[0] != "Z":
                out.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return out


def process_name(pid):
    """The process's short name (at most 15 characters), or "" once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def stop_process(proc, timeout=10):
    """Ends a subprocess.Popen: asks it to end, and kills it when it has not within
    `timeout` seconds. Does nothing when it has ended already."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# -- frame port ------------------------------------------------------------------------------

class SocketBuffer:
    """Reads from a connected socket through a buffer; both reads raise EOFError when the
    peer closes before they are done (what was read stays in `buf`)."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self):
        part = self.sock.recv(1 << 20)
        if not part:
            raise EOFError
        self.buf += part

    def read_through(self, marker):
        """The bytes up to and including the next `marker`."""
        while marker not in self.buf:
            self._fill()
        i = self.buf.index(marker) + len(marker)
        data, self.buf = self.buf[:i], self.buf[i:]
        return data

    def read_exact(self, n):
        """The next `n` bytes."""
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data


class FrameChunk:
    """One chunk of the frame port: `size_line` is its chunk-size text as sent, `data` the
    chunk, a 1024-byte header (little-endian fields) and then the picture."""
    HEADER = 1024

    def __init__(self, size_line, data):
        self.size_line = size_line
        self.data = data
        self.chunk_size, self.reserved4 = struct.unpack_from("<ii", data, 0)
        self.magic = data[8:8 + 15]
        self.vcodecid, = struct.unpack_from("<i", data, 8 + 164)
        self.width, self.height = struct.unpack_from("<ii", data, 184)
        self.record_length, self.record_pos = struct.unpack_from("<ii", data, 268)
        self.picture = data[self.HEADER:]

    def header_rest_is_zero(self):
        """Every header byte outside chunk size, magic, picture size and record fields is 0."""
        d = bytearray(self.data[:self.HEADER])
        d[0:4] = b"\0" * 4
        d[8:8 + 15] = b"\0" * 15
        d[184:192] = b"\0" * 8
        d[268:276] = b"\0" * 8
        return not any(d)


# -- command line (for shell scripts) --------------------------------------------------------

def main(argv):
    ap = argparse.ArgumentParser(description="LumenDeck test helpers for shell scripts.")
    sub = ap.add_subparsers(dest="command", required=True)
    sub.add_parser("free-port", help="print a free loopback port")
    p = sub.add_parser("port-free", help="exit 0 when nothing listens on the loopback port")
    p.add_argument("port", type=int)
    p = sub.add_parser("children-of", help="print the ids of the live children of a process")
    p.add_argument("pid", type=int)
    p = sub.add_parser("write-ini", help="set keys of one section in an ini file")
    p.add_argument("path")
    p.add_argument("section")
    p.add_argument("settings", nargs="+", metavar="KEY=VALUE")
    args = ap.parse_args(argv)

    if args.command == "free-port":
        print(free_port())
    elif args.command == "port-free":
        return 0 if port_free(args.port) else 1
    elif args.command == "children-of":
        for pid in children_of(args.pid):
            print(pid)
    elif args.command == "write-ini":
        keys = {}
        for setting in args.settings:
            key, sep, value = setting.partition("=")
            if not sep or not key:
                ap.error("not KEY=VALUE: %r" % setting)
            keys[key] = value
        write_ini(args.path, {args.section: keys})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
