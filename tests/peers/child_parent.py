#!/usr/bin/python3
"""The parent's side of the child stream process, for tests that drive SourceProcessHost.

    import child_parent
    child = child_parent.StreamProcess(program)            # "<program> <free port>"
    with ice_common.make_communicator(client=True) as communicator:
        child.wait_ready(communicator)                     # heartbeat every 100 ms, 8 s at most
        client = child.client(communicator)                # video_client.VideoClient
        result, stream_id, error = client.open("realPlay", info)
        ...
    child.wait_exit(10)                                    # the child ends itself

StreamProcess starts the program as RemoteSessionSource does: the program path and the port,
nothing else, no inherited descriptors beyond the standard three (stdout and stderr are kept in
`lines`). wait_ready() is RemoteSessionSource's readiness probe: heartbeat("", "ice371") on a
fresh proxy every 100 ms, each attempt bounded by an invocation timeout, at most 80 attempts
and 8 s.

listening_addresses(port) reads /proc/net/tcp and /proc/net/tcp6: the local addresses that
listen on `port` (to check that the child serves loopback only).
"""

import os
import random
import socket
import subprocess
import threading
import time

import Ice

import ice_common
import video_client

PROBE_INTERVAL_S = 0.1
PROBE_ATTEMPTS = 80
PROBE_LIMIT_S = 8.0
PROBE_ATTEMPT_TIMEOUT_MS = 1000


def free_port():
    """An even TCP port on 127.0.0.1 that nothing listens on right now, below the range that
    RemoteSessionSource hands out (the kernel gives bind() odd ports only)."""
    while True:
        port = random.randrange(20000, 30000, 2)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port


class StreamProcess(object):
    def __init__(self, program, port=None, args=None, env=None):
        self.port = free_port() if port is None else port
        self.argv = [program] + ([str(self.port)] if args is None else [str(a) for a in args])
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, close_fds=True, env=env)
        self.started = time.monotonic()
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()

    @property
    def pid(self):
        return self.proc.pid

    def output(self):
        with self.cond:
            return "\n".join(self.lines)

    def wait_output(self, text, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not any(text in line for line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(min(left, 0.2))
        return True

    def wait_ready(self, communicator):
        """The heartbeat's result once one completes; raises RuntimeError when none does."""
        start = time.monotonic()
        last = None
        for _ in range(PROBE_ATTEMPTS):
            time.sleep(PROBE_INTERVAL_S)
            left = PROBE_LIMIT_S - (time.monotonic() - start)
            if left <= 0:
                break
            if self.proc.poll() is not None:
                raise RuntimeError("child ended with %s before it answered" % self.proc.returncode)
            try:
                prx = ice_common.session_proxy(communicator, "127.0.0.1", self.port)
                prx = prx.ice_invocationTimeout(int(min(left * 1000, PROBE_ATTEMPT_TIMEOUT_MS)))
                return prx.heartbeat("", "ice371")
            except Ice.Exception as e:
                last = e
        raise RuntimeError("child did not answer within %.0f s: %s" % (PROBE_LIMIT_S, last))

    def client(self, communicator, **kw):
        return video_client.VideoClient(communicator, "127.0.0.1", self.port, **kw)

    def wait_exit(self, timeout):
        """The exit code, or None while the child still runs after `timeout` s."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5)
        self.proc.stdout.close()


def listening_addresses(port):
    found = []
    for path, family in (("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)):
        try:
            with open(path) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            local, state = fields[1], fields[3]
            address, _, port_hex = local.partition(":")
            if state != "0A" or int(port_hex, 16) != port:
                continue
            raw = bytes.fromhex(address)
            if family == socket.AF_INET:
                raw = raw[::-1]
            else:
                raw = b"".join(raw[i:i + 4][::-1] for i in range(0, 16, 4))
            found.append(socket.inet_ntop(family, raw))
    return found
