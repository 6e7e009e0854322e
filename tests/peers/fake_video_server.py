#!/usr/bin/python3
"""Fake SessionVideoV2 server for tests (identity "sess_video_v2", loopback only).

  fake_video_server.py [--port N] [--packets FILE] [--format auto|packets|h264|h265]
                       [--interval-ms MS] [--loop] [--records FILE] [--hang | --hang-ops A,B]
                       [--record-start "YYYY-MM-DD hh:mm:ss"] [--keepalive-ms MS]
                       [--day-ranges HH:MM-HH:MM,... [--day YYYY-MM-DD]]
                       [--fail OP=CODE ...] [--talkback-frames FILE] [--talkback-save FILE]
                       [--talkback-echo] [--talkback-realtime] [--calls FILE] [--log-secrets]
                       [--exit-after-s S] [--Ice.Prop=value ...]

Prints "READY <port>" once listening, then one line per incoming call, "CALL {json}", and per
server-side event, "EVENT {json}" (stream started, paused, ended and why). --calls FILE gets
the same JSON lines. userPwd is shown as "***" unless --log-secrets.

What it does:
- realPlay / recordPlay / downloadStart: returns stream id "stream-<n>" and pushes the packets
  of --packets (a packet file, or an Annex B file cut into frames behind a StreamHeader1, see
  packets.py) with one synchronous StreamCallback.realdata per packet over the caller's
  connection (bidirectional), --interval-ms apart (default 40; 0: as fast as replies come).
  The push stops for good on a negative verdict or an Ice exception, as the real server does.
  --loop repeats the frames (not the header) until the stream is stopped.
- recordPause / recordResume pause and resume the push; realStop / recordStop / downloadStop end it;
  recordSetPos / recordGetPos / recordGetLength work in milliseconds of packet time;
  recordSetAbstime / recordGetAbstime store and return the text; downloadProgress is the
  percentage of packets sent.
- --record-start TEXT serves the packets as a recorded range that begins at that local time:
  frame i is stamped with the wall-clock time start + i x step ms (step: --interval-ms, or 40
  when that is 0), recordGetLength/recordGetPos count from the start in the same steps,
  recordSetPos and recordSetAbstime seek to the key frame at or before the asked point, and
  recordGetAbstime answers the time of the next frame; recordPlay and downloadStart begin at
  the condition's start time (its key frame at or before).
- --day-ranges A-B,C-D,... serves the packets as recordings of one day (--day, by default today
  by the local clock): one range per A-B (times of day, hh:mm or hh:mm:ss, on that day's local
  clock), the clip repeated over each range from its start. queryRecord answers the ranges
  (unless --records names others); recordPlay and downloadStart play what was recorded between
  the condition's start and end time (inclusive), from the key frame at or before the start, a
  start in a gap playing from the next range; frames carry their recording time in ms since
  1970, jumping over the gaps; recordGetLength/recordGetPos count frames of the played
  timeline, recordSetAbstime seeks to the key frame at or before the time (the next range's
  start in a gap) and recordGetAbstime answers the time of the next frame.
- --keepalive-ms MS: while a stream is paused, one empty packet of frame type 11 every MS ms
  (as a file source does), so the receiver goes on showing its picture.
- queryRecord: the records of --records (a JSON list of objects with RecordResultInfo member
  names) whose range overlaps the condition's; all of them when the condition has no times.
- queryStreamId: ["talk-<channSn>"] (none for an empty channSn); talkbackPlay, talkbackStop and
  inputFrame are recorded (inputFrame's data also into --talkback-save as a packet file);
  outputFrame(seq) answers 1 with frame `seq` of --talkback-frames (a packet file, or raw bytes
  cut into 160-byte G.711 frames), then 0 (no frame yet). --talkback-echo answers the frames
  inputFrame brought since the last talkbackPlay instead (a camera that plays back what it
  hears). --talkback-realtime hands frame `seq` out only once the frames before it would have
  played (their length in bytes at 8000 per second, counted from the first outputFrame), as a
  device that produces audio does.
  The log has "talk_in"/"talk_out" EVENT lines for the first frame and every 50th.
- --hang: never answers any call (--hang-ops: only the listed operations); the dispatch thread
  waits until the server ends. --fail OP=CODE makes OP return CODE with error {CODE, "injected"}.
- Every other operation answers 0 with all out-parameters zero or empty.
Ends on SIGINT/SIGTERM or after --exit-after-s (default 600).
"""

import datetime
import json
import signal
import sys
import threading
import time

import Ice

import ice_common
import packets as pk
import recorded_day

N = None  # module N, loaded in main()


class Stream(object):
    """One opened stream and its pushing thread."""

    def __init__(self, server, stream_id, op, callback, frames, header):
        self.server, self.stream_id, self.op = server, stream_id, op
        self.callback, self.frames, self.header = callback, frames, header
        self.lock = threading.Condition()
        self.paused = self.stopped = False
        self.index = 0        # next frame to send
        self.sent = 0
        self.abstime = ""
        self.thread = threading.Thread(target=self._run, name=stream_id, daemon=True)

    def start(self):
        self.thread.start()

    def _send(self, p):
        try:
            verdict = self.callback.realdata(self.stream_id, p.kind, p.rate, p.type, p.data, p.timestamp)
        except Ice.Exception as e:
            return "exception: %s" % e.ice_id()
        self.sent += 1
        return "verdict %d" % verdict if verdict < 0 else None

    def _keepalive(self):
        return pk.Packet(1, 11, 0, self._stamp(self.index) or 0, b"")

    def _stamp(self, index):
        base = self.server.range_start_ms
        return base + index * self.server.step_ms if base is not None else None

    def _run(self):
        reason = "end of packets"
        for p in self.header:
            reason = self._send(p) or reason
        keepalive_s = self.server.args.keepalive_ms / 1000.0
        while not reason.startswith(("verdict", "exception")):
            with self.lock:
                while self.paused and not self.stopped:
                    if keepalive_s > 0:
                        self.lock.wait(keepalive_s)
                        if self.paused and not self.stopped:
                            self.lock.release()
                            try:
                                failure = self._send(self._keepalive())
                            finally:
                                self.lock.acquire()
                            if failure:
                                reason = failure
                                break
                    else:
                        self.lock.wait()
                if reason.startswith(("verdict", "exception")):
                    break
                if self.stopped:
                    reason = "stopped"
                    break
                if self.index >= len(self.frames):
                    if not (self.server.args.loop and self.frames):
                        break
                    self.index = 0
                p = self.frames[self.index]
                stamp = self._stamp(self.index)
                if stamp is not None:
                    p = pk.Packet(p.kind, p.type, p.rate, stamp, p.data)
                self.index += 1
            failure = self._send(p)
            if failure:
                reason = failure
                break
            if self.server.args.interval_ms > 0:
                with self.lock:
                    self.lock.wait_for(lambda: self.stopped, self.server.args.interval_ms / 1000.0)
        self.server.event("stream_end", stream=self.stream_id, reason=reason, sent=self.sent)

    def set_paused(self, paused):
        with self.lock:
            self.paused = paused
            self.lock.notify_all()

    def stop(self):
        with self.lock:
            self.stopped = True
            self.lock.notify_all()

    def position_ms(self):
        with self.lock:
            return self.index * self.server.step_ms

    def seek_ms(self, pos):
        with self.lock:
            index = max(0, min(len(self.frames), int(pos) // self.server.step_ms))
            if self.server.range_start_ms is not None or self.server.day:
                # A recorded range can only start at a key frame: the one at or before the point.
                while index > 0 and (index >= len(self.frames) or self.frames[index].type != pk.FRAME_KEY):
                    index -= 1
            self.index = index
            self.server.event("seek", stream=self.stream_id, asked_ms=int(pos), index=index,
                              landed_ms=index * self.server.step_ms)


def _loggable(value, secrets):
    if isinstance(value, (bytes, bytearray)):
        return {"len": len(value), "head": bytes(value[:16]).hex()}
    if isinstance(value, Ice.Identity):
        return {"name": value.name, "category": value.category}
    if isinstance(value, (list, tuple)):
        return [_loggable(v, secrets) for v in value]
    if hasattr(value, "__dict__") and not isinstance(value, (int, str, float)):
        d = ice_common.struct_to_dict(value)
        if "userPwd" in d and not secrets:
            d["userPwd"] = "***"
        return d
    return value


class Server(object):
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.streams = {}
        self.count = 0
        self.hang_event = threading.Event()
        self.calls_file = open(args.calls, "a") if args.calls else None
        self.talk_in = []
        stream = pk.load_stream(args.packets, args.format, args.interval_ms) if args.packets else []
        self.header = [p for p in stream[:1] if pk.STREAM_MAGIC in p.data[:16]]
        self.frames = stream[len(self.header):]
        self.records = []
        if args.records:
            with open(args.records) as f:
                self.records = json.load(f)
        self.talk_out = self._talkback_frames(args.talkback_frames) if args.talkback_frames else []
        self.talk_clock = None  # monotonic time of the first outputFrame (--talkback-realtime)
        self.fail = {}
        for item in args.fail:
            op, _, code = item.partition("=")
            self.fail[op] = int(code or -1)
        self.hang_ops = set(filter(None, (args.hang_ops or "").split(",")))
        # Without a recorded range, positions count in --interval-ms steps (1 ms when 0).
        self.step_ms = (args.interval_ms or 40) if args.record_start or args.day_ranges else max(args.interval_ms, 1)
        self.range_start_ms = local_time_ms(args.record_start) if args.record_start else None
        # --day-ranges: the clip as the recordings of one day (recorded_day.py).
        self.day = None
        if args.day_ranges:
            self.day = recorded_day.RecordedDay(args.day or time.strftime("%Y-%m-%d"), args.day_ranges,
                                                self.frames, self.step_ms, local_time_ms)
            if not args.records:
                self.records = self.day.records()
        self.echo_from = 0  # --talkback-echo: the first frame of the running talkback

    def abstime_text(self, pos_ms):
        return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime((self.range_start_ms + pos_ms) // 1000))

    @staticmethod
    def _talkback_frames(path):
        with open(path, "rb") as f:
            if f.read(len(pk.MAGIC)) == pk.MAGIC:
                return pk.read_packets(path)
            f.seek(0)
            raw = f.read()
        return [pk.Packet(2, 10, 8000, i * 20, raw[i * 160:(i + 1) * 160]) for i in range((len(raw) + 159) // 160)]

    def _line(self, tag, obj):
        text = json.dumps(obj, ensure_ascii=True, sort_keys=True)
        with self.lock:
            print("%s %s" % (tag, text), flush=True)
            if self.calls_file:
                self.calls_file.write(text + "\n")
                self.calls_file.flush()

    def event(self, name, **fields):
        fields["event"] = name
        self._line("EVENT", fields)

    def enter(self, op, **args):
        """Logs a call, then hangs or injects a failure as configured; returns a code or None."""
        self._line("CALL", {"op": op, "args": {k: _loggable(v, self.args.log_secrets) for k, v in args.items()}})
        if self.args.hang or op in self.hang_ops:
            self.hang_event.wait()
            raise Ice.ObjectNotExistException()  # only reached while the server ends
        return self.fail.get(op)

    def open_stream(self, op, callback_id, current, condition=None):
        callback = N.StreamCallbackPrx.uncheckedCast(current.con.createProxy(callback_id))
        frames = list(self.frames)
        if self.day and condition is not None:
            try:
                frames = self.day.timeline(condition.startTime, condition.endTime)
            except ValueError:
                frames = []  # a time that cannot be read names no recording
        with self.lock:
            self.count += 1
            stream = Stream(self, "stream-%d" % self.count, op, callback, frames, list(self.header))
            self.streams[stream.stream_id] = stream
        if self.range_start_ms is not None and condition is not None and condition.startTime:
            # A recorded range plays from the asked start time (its key frame at or before).
            try:
                stream.seek_ms(local_time_ms(condition.startTime) - self.range_start_ms)
            except ValueError:
                pass
        self.event("stream_start", stream=stream.stream_id, op=op, packets=len(stream.header) + len(stream.frames))
        stream.start()
        return stream.stream_id

    def stream(self, stream_id):
        with self.lock:
            return self.streams.get(stream_id)

    def stop_stream(self, stream_id):
        with self.lock:
            stream = self.streams.pop(stream_id, None)
        if stream:
            stream.stop()
        return stream

    def shutdown(self):
        self.hang_event.set()
        with self.lock:
            streams = list(self.streams.values())
        for s in streams:
            s.stop()
        if self.args.talkback_save:
            pk.write_packets(self.args.talkback_save, self.talk_in)
        with self.lock:
            if self.calls_file:
                self.calls_file.close()
                self.calls_file = None


def local_time_ms(text):
    """"YYYY-MM-DD hh:mm:ss" (or with "T") as local time in ms since 1970, daylight saving as
    the zone (TZ) has it. Python's own reading of local time: a time the clock shows twice is
    its first pass, one it skips is read with the offset before the jump (fold 0)."""
    t = datetime.datetime.strptime(text.replace("T", " "), "%Y-%m-%d %H:%M:%S")
    return int(t.timestamp()) * 1000


def ok():
    return N.Error(0, "")


def failed(code):
    return N.Error(code, "injected")


class SessionVideoV2I(object):
    """Mixed into N.SessionVideoV2 in main(), once module N is loaded."""

    def __init__(self, server):
        self.s = server

    def addStreamCallback(self, clientName, callbackId, current):
        return self.s.enter("addStreamCallback", clientName=clientName, callbackId=callbackId) or 0

    def heartbeat(self, clientName, clientInfo, current):
        return self.s.enter("heartbeat", clientName=clientName, clientInfo=clientInfo) or 0

    def _open(self, op, callbackId, current, **args):
        code = self.s.enter(op, callbackId=callbackId, **args)
        if code is not None:
            return code, "", failed(code)
        return 0, self.s.open_stream(op, callbackId, current, args.get("condition")), ok()

    def realPlay(self, info, callbackId, current):
        return self._open("realPlay", callbackId, current, info=info)

    def recordPlay(self, info, condition, callbackId, current):
        return self._open("recordPlay", callbackId, current, info=info, condition=condition)

    def downloadStart(self, info, condition, callbackId, current):
        return self._open("downloadStart", callbackId, current, info=info, condition=condition)

    def _simple(self, op, current, action=None, **args):
        code = self.s.enter(op, **args)
        if code is not None:
            return code, failed(code)
        if action:
            action()
        return 0, ok()

    def realPTZ(self, streamId, command, stopFlag, index, speed, params, current):
        return self._simple("realPTZ", current, streamId=streamId, command=command, stopFlag=stopFlag,
                            index=index, speed=speed, params=list(params))

    def makeKeyFrame(self, streamId, current):
        return self._simple("makeKeyFrame", current, streamId=streamId)

    def realStop(self, streamId, current):
        return self._simple("realStop", current, lambda: self.s.stop_stream(streamId), streamId=streamId)

    def recordStop(self, streamId, current):
        return self._simple("recordStop", current, lambda: self.s.stop_stream(streamId), streamId=streamId)

    def downloadStop(self, streamId, current):
        return self._simple("downloadStop", current, lambda: self.s.stop_stream(streamId), streamId=streamId)

    def _pause(self, streamId, paused):
        stream = self.s.stream(streamId)
        if stream:
            stream.set_paused(paused)
            self.s.event("paused" if paused else "resumed", stream=streamId)

    def recordPause(self, streamId, current):
        return self._simple("recordPause", current, lambda: self._pause(streamId, True), streamId=streamId)

    def recordResume(self, streamId, current):
        return self._simple("recordResume", current, lambda: self._pause(streamId, False), streamId=streamId)

    def recordSlow(self, streamId, current):
        return self._simple("recordSlow", current, streamId=streamId)

    def recordFast(self, streamId, current):
        return self._simple("recordFast", current, streamId=streamId)

    def recordGetLength(self, streamId, current):
        code = self.s.enter("recordGetLength", streamId=streamId)
        stream = self.s.stream(streamId)
        length = len(stream.frames) * self.s.step_ms if stream else 0
        return (code, 0, failed(code)) if code is not None else (0, length, ok())

    def recordGetPos(self, streamId, current):
        code = self.s.enter("recordGetPos", streamId=streamId)
        stream = self.s.stream(streamId)
        return (code, 0, failed(code)) if code is not None else (0, stream.position_ms() if stream else 0, ok())

    def recordSetPos(self, streamId, pos, current):
        stream = self.s.stream(streamId)
        return self._simple("recordSetPos", current, (lambda: stream.seek_ms(pos)) if stream else None,
                            streamId=streamId, pos=pos)

    def recordSetAbstime(self, streamId, abstime, current):
        stream = self.s.stream(streamId)

        def apply():
            stream.abstime = abstime
            if self.s.range_start_ms is not None:
                try:
                    stream.seek_ms(local_time_ms(abstime) - self.s.range_start_ms)
                except ValueError:
                    pass
            elif isinstance(stream.frames, recorded_day.DayTimeline):
                try:
                    stream.seek_ms(stream.frames.index_of(local_time_ms(abstime)) * self.s.step_ms)
                except ValueError:
                    pass
        return self._simple("recordSetAbstime", current, apply if stream else None, streamId=streamId, abstime=abstime)

    def recordGetAbstime(self, streamId, current):
        code = self.s.enter("recordGetAbstime", streamId=streamId)
        stream = self.s.stream(streamId)
        text = stream.abstime if stream else ""
        if stream and self.s.range_start_ms is not None:
            text = self.s.abstime_text(stream.position_ms())
        elif stream and isinstance(stream.frames, recorded_day.DayTimeline):
            with stream.lock:
                index = stream.index
            text = recorded_day.local_text(stream.frames[index].timestamp) if index < len(stream.frames) else ""
        return (code, "", failed(code)) if code is not None else (0, text, ok())

    def downloadProgress(self, streamId, option, current):
        code = self.s.enter("downloadProgress", streamId=streamId, option=option)
        stream = self.s.stream(streamId)
        total = len(stream.header) + len(stream.frames) if stream else 0
        percent = (100 * stream.sent // total) if total else 0
        return (code, 0, failed(code)) if code is not None else (0, percent, ok())

    def queryRecord(self, info, condition, current):
        code = self.s.enter("queryRecord", info=info, condition=condition)
        if code is not None:
            return code, [], failed(code)
        start, end = condition.startTime, condition.endTime
        found = [ice_common.record_result(r) for r in self.s.records
                 if not (start or end) or (r.get("endTime", "") >= start and (not end or r.get("startTime", "") <= end))]
        return 0, found, ok()

    def getLastError(self, streamId, current):
        code = self.s.enter("getLastError", streamId=streamId)
        return (code, failed(code)) if code is not None else (0, ok())

    def queryStreamId(self, info, queryType, current):
        code = self.s.enter("queryStreamId", info=info, queryType=queryType)
        if code is not None:
            return code, []
        return 0, (["talk-" + info.channSn] if info.channSn else [])

    def talkbackPlay(self, streamId, current):
        code = self.s.enter("talkbackPlay", streamId=streamId)
        with self.s.lock:
            self.s.echo_from = len(self.s.talk_in)
        return code or 0

    def talkbackStop(self, streamId, current):
        return self.s.enter("talkbackStop", streamId=streamId) or 0

    def inputFrame(self, streamId, kind, rate, type, data, timestamp, current):
        code = self.s.enter("inputFrame", streamId=streamId, kind=kind, rate=rate, type=type, data=data,
                            timestamp=timestamp)
        if code is not None:
            return code, 0
        with self.s.lock:
            self.s.talk_in.append(pk.Packet(kind, type, rate, timestamp, data))
            count = len(self.s.talk_in)
        if count == 1 or count % 50 == 0:
            self.s.event("talk_in", count=count)
        return 0, len(data)

    def outputFrame(self, streamId, kind, seq, current):
        code = self.s.enter("outputFrame", streamId=streamId, kind=kind, seq=seq)
        if code is not None:
            return code, seq, 0, 0, b"", 0, 0
        with self.s.lock:
            frames = self.s.talk_in[self.s.echo_from:] if self.s.args.talkback_echo else self.s.talk_out
            if self.s.talk_clock is None:
                self.s.talk_clock = time.monotonic()
            played_s = time.monotonic() - self.s.talk_clock
        if 0 <= seq < len(frames):
            if self.s.args.talkback_realtime and sum(len(f.data) for f in frames[:seq]) / 8000.0 > played_s:
                return 0, seq, 0, 0, b"", 0, 0
            p = frames[seq]
            if seq == 0 or (seq + 1) % 50 == 0:
                self.s.event("talk_out", count=seq + 1)
            return 1, seq + 1, p.rate, p.type, p.data, p.timestamp, 0
        return 0, seq, 0, 0, b"", 0, 0

    def getResourceTree(self, info, current):
        code = self.s.enter("getResourceTree", info=info)
        return (code if code is not None else 0), [], [], (failed(code) if code is not None else ok())

    def getResourceTreeLayer(self, info, parentNode, current):
        code = self.s.enter("getResourceTreeLayer", info=info, parentNode=parentNode)
        return (code if code is not None else 0), [], [], (failed(code) if code is not None else ok())


def parse(argv):
    parser = ice_common.add_common_args(ice_common.new_parser("Fake SessionVideoV2 server"))
    parser.add_argument("--packets", help="packet file or Annex B file to push")
    parser.add_argument("--format", default="auto", choices=("auto", "packets", "h264", "h265"))
    parser.add_argument("--interval-ms", type=int, default=40)
    parser.add_argument("--loop", action="store_true")
    parser.add_argument("--records", help="JSON list of RecordResultInfo objects for queryRecord")
    parser.add_argument("--record-start", help="serve a recorded range starting at this local time")
    parser.add_argument("--keepalive-ms", type=int, default=0, help="keep-alive packets while paused")
    parser.add_argument("--day-ranges", help="serve the packets as recordings of one day: hh:mm-hh:mm,...")
    parser.add_argument("--day", help="the day of --day-ranges, YYYY-MM-DD (default: today)")
    parser.add_argument("--hang", action="store_true", help="never answer any call")
    parser.add_argument("--hang-ops", help="comma-separated operations that never answer")
    parser.add_argument("--fail", action="append", default=[], metavar="OP=CODE")
    parser.add_argument("--talkback-frames", help="frames for outputFrame")
    parser.add_argument("--talkback-save", help="packet file for the frames of inputFrame")
    parser.add_argument("--talkback-echo", action="store_true", help="outputFrame answers what inputFrame brought")
    parser.add_argument("--talkback-realtime", action="store_true", help="outputFrame at the frames' own pace")
    parser.add_argument("--calls", help="append the JSON call log here")
    parser.add_argument("--log-secrets", action="store_true")
    parser.add_argument("--exit-after-s", type=float, default=600)
    return ice_common.parse_args(parser, argv)


def main(argv):
    global N
    args = parse(argv)
    N = ice_common.load_slice(args.slice_dir)
    server = Server(args)
    servant_class = type("FakeSessionVideoV2", (SessionVideoV2I, N.SessionVideoV2), {})
    with ice_common.make_communicator(args.ice_args) as communicator:
        adapter = communicator.createObjectAdapterWithEndpoints(
            "FakeVideo", "tcp -h %s -p %d" % (args.host, args.port))
        adapter.add(servant_class(server), Ice.stringToIdentity(ice_common.SESSION_IDENTITY))
        adapter.activate()
        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
        signal.signal(signal.SIGINT, lambda *_: stop.set())
        ice_common.print_ready(ice_common.endpoint_port(adapter))
        deadline = time.monotonic() + args.exit_after_s
        while not stop.is_set() and time.monotonic() < deadline:
            stop.wait(0.1)
        server.shutdown()
        communicator.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
