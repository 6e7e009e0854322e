"""Recordings of one day for fake_video_server.py's --day-ranges: one clip recorded over and
over in a few ranges of the day, with gaps between them.

- RecordedDay(day, ranges, frames, step_ms, to_ms): the ranges ("hh:mm-hh:mm,..." on the day
  "YYYY-MM-DD"), each turned into ms since 1970 by `to_ms` (the server's own local-time
  conversion of "YYYY-MM-DD hh:mm:ss"); records() as queryRecord answers them; timeline() of
  a record condition.
- DayTimeline: the frames recorded between two times, a sequence of packets stamped with their
  recording time (the clip from its first frame at every range's start, repeated), which the
  server's stream pushes as it pushes a list of packets.
"""
import time

import packets as pk


def _clock(text):
    """"hh:mm" or "hh:mm:ss" as "hh:mm:ss"; ValueError for anything else."""
    parts = [int(p) for p in text.strip().split(":")]
    if len(parts) == 2:
        parts.append(0)
    if len(parts) != 3 or not (0 <= parts[0] < 24 and 0 <= parts[1] < 60 and 0 <= parts[2] < 60):
        raise ValueError("not a time of day: %r" % text)
    return "%02d:%02d:%02d" % tuple(parts)


def local_text(ms):
    """ms since 1970 as the local "YYYY-MM-DD hh:mm:ss"."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(ms // 1000))


class RecordedDay(object):
    def __init__(self, day, ranges, frames, step_ms, to_ms):
        if not frames or frames[0].type != pk.FRAME_KEY:
            raise ValueError("the recorded clip must begin with a key frame")
        self.day, self.frames, self.step_ms, self.to_ms = day, frames, step_ms, to_ms
        self.ranges = []  # (start ms, end ms, start text, end text), in order
        for part in ranges.split(","):
            start, sep, end = part.partition("-")
            if not sep:
                raise ValueError("a range is hh:mm-hh:mm, not %r" % part)
            texts = ["%s %s" % (day, _clock(t)) for t in (start, end)]
            start_ms, end_ms = (to_ms(t) for t in texts)
            if end_ms <= start_ms:
                raise ValueError("range %r ends before it starts" % part)
            self.ranges.append((start_ms, end_ms, texts[0], texts[1]))
        self.ranges.sort()
        for a, b in zip(self.ranges, self.ranges[1:]):
            if b[0] < a[1]:
                raise ValueError("ranges %s and %s overlap" % (a[2], b[2]))

    def records(self):
        """The ranges as RecordResultInfo member names (the JSON of --records)."""
        return [{"startTime": s_text, "endTime": e_text, "fileName": "demo-%s-%d" % (self.day, n + 1),
                 "fileType": 1, "fileSize": sum(len(f.data) for f in self.frames)}
                for n, (_, _, s_text, e_text) in enumerate(self.ranges)]

    def timeline(self, start_text, end_text):
        """What was recorded from `start_text` to `end_text` (either empty: the day's first or
        last recording); ValueError for a time that cannot be read."""
        start_ms = self.to_ms(start_text) if start_text else self.ranges[0][0]
        end_ms = self.to_ms(end_text) if end_text else self.ranges[-1][1]
        return DayTimeline(self, start_ms, end_ms)


class DayTimeline(object):
    def __init__(self, day, start_ms, end_ms):
        self.day = day
        step, count = day.step_ms, len(day.frames)
        self.segments = []  # (first index of the timeline, range start ms, first frame j, frames)
        total = 0
        for range_start, range_end, _, _ in day.ranges:
            if range_end <= start_ms or range_start > end_ms:
                continue
            # Frame j of a range is stamped range_start + j * step and shows clip frame j % count.
            first = max(0, (start_ms - range_start) // step)
            while first > 0 and day.frames[first % count].type != pk.FRAME_KEY:
                first -= 1
            last = min((range_end - range_start - 1) // step, (end_ms - range_start) // step)
            if last >= first:
                self.segments.append((total, range_start, first, last - first + 1))
                total += last - first + 1
        self.total = total

    def __len__(self):
        return self.total

    def _where(self, index):
        for base, range_start, first, frames in self.segments:
            if index < base + frames:
                return range_start, first + index - base
        raise IndexError(index)

    def __getitem__(self, index):
        if not 0 <= index < self.total:
            raise IndexError(index)
        range_start, j = self._where(index)
        clip = self.day.frames[j % len(self.day.frames)]
        return pk.Packet(clip.kind, clip.type, clip.rate, range_start + j * self.day.step_ms, clip.data)

    def index_of(self, ms):
        """The index of the frame recorded at `ms` (the first after it in a gap; the length past
        the end)."""
        step = self.day.step_ms
        for base, range_start, first, frames in self.segments:
            if ms < range_start + first * step:
                return base
            if ms < range_start + (first + frames) * step:
                return base + (ms - range_start) // step - first
        return self.total
