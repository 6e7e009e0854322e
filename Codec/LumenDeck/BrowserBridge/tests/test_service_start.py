"""What run leaves behind: the [PATH] keys, the listening addresses and the log lines of a
server whose port cannot be had."""
import os
import re
import socket
import unittest

import bridge_harness as h
from test_command_port import VERSION_BODY

FOUND = h.command_head(body_len=len(VERSION_BODY))


def listening_addresses(port):
    """Local addresses (hex as in /proc/net/tcp) of sockets listening on `port`."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    local, state = line.split()[1], line.split()[3]
                    addr, p = local.split(":")
                    if int(p, 16) == port and state == "0A":
                        found.append(addr)
        except OSError:
            pass
    return found


def read_ini(path):
    sections, current = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            m = re.match(r"^\[(.+)\]$", line)
            if m:
                current = sections.setdefault(m.group(1), {})
            elif current is not None and "=" in line and not line.startswith(";"):
                k, v = line.split("=", 1)
                current[k] = v
    return sections


class ServiceStart(unittest.TestCase):
    def test_path_keys_and_loopback_listening(self):
        with h.Bridge() as b:
            paths = read_ini(os.path.join(b.dir, "config", "configure.ini"))["PATH"]
            real = os.path.realpath(b.dir)
            self.assertEqual(paths["bin"], real)
            self.assertEqual(paths["www"], real + "/www/")
            self.assertEqual(paths["www-gzip"], real + "/www-gzip/")
            self.assertEqual(paths["workspace"], os.path.realpath(h.ARGS["stage"]))
            for v in paths.values():
                self.assertNotIn("\\", v)
            # Both servers listen on 127.0.0.1 only (0100007F in the kernel's table).
            self.assertEqual(listening_addresses(b.command_port), ["0100007F"])
            self.assertEqual(listening_addresses(b.video_port), ["0100007F"])
            self.assertTrue(b.wait_log("Start listen port: %d .[successful]" % b.command_port))

    def test_a_bind_address_that_is_no_address_falls_back_to_loopback(self):
        with h.Bridge(ini={"LISTEN": {"bind_address": "every.where"}}) as b:
            self.assertEqual(listening_addresses(b.command_port), ["0100007F"])
            self.assertTrue(b.wait_log("[LISTEN] bind_address every.where is no IPv4 address, using 127.0.0.1"))

    def test_without_video_port_only_the_command_port_answers(self):
        with h.Bridge(frame_port=False) as b:
            self.assertTrue(b.wait_log("Listen port 0 fail."))
            h.check_response(self, b.post("/lumendeck/version", b"{}"), FOUND, VERSION_BODY)
            log = b.log_text()
            self.assertEqual(log.count("Listen port 0 fail."), 1)
            self.assertEqual(log.count(".[successful]"), 1)

    def test_a_taken_port_leaves_the_other_server_running(self):
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        taken = blocker.getsockname()[1]
        try:
            with h.Bridge(frame_port=False, ini={"LISTEN": {"video_port": str(taken)}}) as b:
                self.assertTrue(b.wait_log("Listen port %d fail." % taken))
                h.check_response(self, b.post("/lumendeck/version", b"{}"), FOUND, VERSION_BODY)
        finally:
            blocker.close()


if __name__ == "__main__":
    h.take_args()
    unittest.main()
