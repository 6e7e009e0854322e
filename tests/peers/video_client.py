#!/usr/bin/python3
"""SessionVideoV2 client with a StreamCallback servant over a bidirectional connection.

As a library:
    client = VideoClient(communicator, "127.0.0.1", port)
    result, stream_id, error = client.open("realPlay", info)      # or recordPlay / downloadStart
    client.callback.wait_for(3, timeout=10)                       # packets arrive on it
    client.call("realStop", stream_id)                            # any operation by name
    client.close()

The callback servant lives in an object adapter without endpoints under {UUID, "callback"};
the adapter is set on the proxy's connection before each call, so the server's realdata calls
come back over the connection this client opened, as the system's clients do it. Its verdict
is 0, or -1 from the packet number --stop-after on (the server must then stop sending).

As a program:
  video_client.py --port N [--host 127.0.0.1] [--op realPlay|recordPlay|downloadStart|queryRecord|
                  queryStreamId|heartbeat|...] [--info JSON] [--condition JSON] [--packets N]
                  [--timeout S] [--stop-after N] [--stop] [--save FILE] [--Ice.Prop=value ...]
prints "RESULT {json}" with the call's result and out-parameters, "PACKET {json}" per packet
received, and with --stop ends the stream with the matching stop operation. Exit code 0 when
the call answered (and --packets N arrived in time), 1 otherwise.
"""

import json
import sys
import threading
import time
import uuid

import Ice

import ice_common
import packets as pk

STOP_OP = {"realPlay": "realStop", "recordPlay": "recordStop", "downloadStart": "downloadStop"}


def _make_callback_class(N):
    class CallbackI(N.StreamCallback):
        """Collects every packet; answers -1 from packet `stop_after` on (0 = never)."""

        def __init__(self, stop_after=0, on_packet=None):
            self.cond = threading.Condition()
            self.packets = []
            self.stream_ids = []
            self.stop_after = stop_after
            self.on_packet = on_packet

        def realdata(self, streamId, kind, rate, type, data, timestamp, current):
            p = pk.Packet(kind, type, rate, timestamp, data)
            with self.cond:
                self.packets.append(p)
                self.stream_ids.append(streamId)
                count = len(self.packets)
                self.cond.notify_all()
            if self.on_packet:
                self.on_packet(streamId, p)
            return -1 if self.stop_after and count >= self.stop_after else 0

        def wait_for(self, count, timeout):
            with self.cond:
                return self.cond.wait_for(lambda: len(self.packets) >= count, timeout)

    return CallbackI


class VideoClient(object):
    def __init__(self, communicator, host, port, stop_after=0, on_packet=None, slice_dir=None):
        self.N = ice_common.load_slice(slice_dir)
        self.communicator = communicator
        self.host, self.port = host, port
        self.adapter = communicator.createObjectAdapter("")
        self.callback_id = Ice.Identity(str(uuid.uuid4()), ice_common.CALLBACK_CATEGORY)
        self.callback = _make_callback_class(self.N)(stop_after, on_packet)
        self.adapter.add(self.callback, self.callback_id)
        self.adapter.activate()

    def proxy(self, bidirectional=True):
        """A new proxy per call, as the system's clients make them."""
        prx = ice_common.session_proxy(self.communicator, self.host, self.port)
        if bidirectional:
            prx.ice_getConnection().setAdapter(self.adapter)
        return prx

    def call(self, op, *args, **kw):
        return getattr(self.proxy(kw.get("bidirectional", True)), op)(*args)

    def open(self, op, info, condition=None):
        """realPlay(info) or recordPlay/downloadStart(info, condition) with our callback id."""
        if op == "realPlay":
            return self.call(op, info, self.callback_id)
        return self.call(op, info, condition if condition is not None else self.N.RecordConditionInfo(),
                         self.callback_id)

    def close(self):
        self.adapter.destroy()


def _jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return {"len": len(value), "hex": bytes(value).hex()}
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    if hasattr(value, "__dict__"):
        return {k: _jsonable(v) for k, v in ice_common.struct_to_dict(value).items()}
    return value


def parse(argv):
    parser = ice_common.add_common_args(ice_common.new_parser("SessionVideoV2 client"))
    parser.add_argument("--op", default="heartbeat")
    parser.add_argument("--info", default="{}", help="StreamNetInfo members as JSON")
    parser.add_argument("--condition", default="{}", help="RecordConditionInfo members as JSON")
    parser.add_argument("--args", default=None, help="JSON list of arguments for other operations")
    parser.add_argument("--packets", type=int, default=0, help="wait for this many packets")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--stop-after", type=int, default=0, help="answer -1 from this packet on")
    parser.add_argument("--stop", action="store_true", help="stop the stream at the end")
    parser.add_argument("--save", help="write the received packets to this packet file")
    parser.add_argument("--quiet", action="store_true", help="no PACKET lines")
    args = ice_common.parse_args(parser, argv)
    if args.port <= 0:
        parser.error("--port is required")
    return args


def main(argv):
    args = parse(argv)
    ice_common.load_slice(args.slice_dir)

    def show(stream_id, p):
        if not args.quiet:
            print("PACKET " + json.dumps({"stream": stream_id, "kind": p.kind, "type": p.type, "rate": p.rate,
                                          "timestamp": p.timestamp, "len": len(p.data)}), flush=True)

    with ice_common.make_communicator(args.ice_args, client=True) as communicator:
        client = VideoClient(communicator, args.host, args.port, args.stop_after, show)
        try:
            if args.op in STOP_OP:
                reply = client.open(args.op, ice_common.stream_net_info(json.loads(args.info)),
                                    ice_common.record_condition(json.loads(args.condition)))
            elif args.op == "queryRecord":
                reply = client.call(args.op, ice_common.stream_net_info(json.loads(args.info)),
                                    ice_common.record_condition(json.loads(args.condition)))
            elif args.op == "queryStreamId":
                reply = client.call(args.op, ice_common.stream_net_info(json.loads(args.info)), 0)
            elif args.args is not None:
                reply = client.call(args.op, *json.loads(args.args))
            else:
                reply = client.call(args.op, "", "ice371") if args.op == "heartbeat" else client.call(args.op, "")
        except Ice.Exception as e:
            print("RESULT " + json.dumps({"op": args.op, "exception": e.ice_id(), "text": str(e)}), flush=True)
            return 1
        print("RESULT " + json.dumps({"op": args.op, "reply": _jsonable(reply)}), flush=True)
        ok = True
        if args.packets:
            ok = client.callback.wait_for(args.packets, args.timeout)
        if args.stop and args.op in STOP_OP and isinstance(reply, tuple):
            client.call(STOP_OP[args.op], reply[1])
        if args.save:
            with client.callback.cond:
                pk.write_packets(args.save, list(client.callback.packets))
        client.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
