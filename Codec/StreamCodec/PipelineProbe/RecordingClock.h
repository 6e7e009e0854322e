// The timestamps the probe gives its program-stream recording. They are the packets' own
// milliseconds, but at least one frame interval apart: a source hands over in one burst the
// frames it read ahead while it found the stream's format, and the player stamps them a
// millisecond apart, so a player of the file would show them at once and its readers would see
// pictures that share one frame time. A source that states a lower rate than it sends would
// make the spaced stamps fall ever further behind; past one second behind, the spacing is the
// stream's measured mean interval instead, so the lag stops growing.
#pragma once

#include <cstdint>

class RecordingClock
{
public:
    enum { kMaxLagMs = 1000 };

    // The recording's timestamp of the packet stamped `timestamp` (ms) at `frame_rate` (as in
    // FrameInfo: below 1 means 25). Strictly increasing, never below `timestamp`.
    int64_t next(int64_t timestamp, int frame_rate);

private:
    bool started_ = false;
    int64_t first_ = 0;  // the first packet's own stamp
    int64_t last_ = 0;   // the last stamp handed out
    int64_t packets_ = 0;
};
