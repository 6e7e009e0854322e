#!/usr/bin/python3
"""Stand-in for the management server that names a channel's talkback server (loopback only).

  management_server.py [--port N] [--answer JSON] [--status 200] [--hang] [--raw TEXT]
                       [--tls CERT KEY]

Serves POST /sdk/talkback_server_info (any other path: 404). Prints "READY <port>" once it
listens, then one line per request:
  REQUEST {"path": ..., "body": <the posted JSON as parsed, or the raw text>, "content_type": ...}
What it answers:
- default: {"error": 0, "message": "success", "data": {"ipaddr": "127.0.0.1", "port": 9,
  "stream_idx": 1}}; --answer replaces it (a JSON text sent as it stands);
- --raw TEXT: that text instead (not JSON, for instance);
- --status: the HTTP status line's code;
- --hang: reads the request and never answers (the client's time-out ends it);
- --tls CERT KEY: speaks https with that certificate.
Ends on SIGINT/SIGTERM.
"""

import argparse
import http.server
import json
import signal
import ssl
import sys
import threading

DEFAULT_ANSWER = {"error": 0, "message": "success", "data": {"ipaddr": "127.0.0.1", "port": 9, "stream_idx": 1}}


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--answer", default=json.dumps(DEFAULT_ANSWER))
    ap.add_argument("--raw")
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--hang", action="store_true")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args(argv)
    print_lock = threading.Lock()
    hang = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length).decode("utf-8", "replace")
            try:
                body = json.loads(raw)
            except ValueError:
                body = raw
            with print_lock:
                print("REQUEST " + json.dumps({"path": self.path, "body": body, "raw": raw,
                                               "content_type": self.headers.get("Content-Type")}), flush=True)
            if args.hang:
                hang.wait()
                return
            if self.path != "/sdk/talkback_server_info":
                self.send_error(404)
                return
            data = (args.raw if args.raw is not None else args.answer).encode()
            self.send_response(args.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)
    stop.wait()
    hang.set()
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
