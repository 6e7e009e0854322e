// Timestamps for live packets from the module's millisecond clock: milliseconds since a base
// tick, strictly increasing, so packets that arrive within one millisecond, or whose source
// stamps jump backwards, still leave in order with distinct stamps.
#pragma once

#include <cstdint>

class LiveRestamp
{
public:
    // The base is the tick of the first stamp.
    LiveRestamp() = default;
    // The base is `base_tick` (for example the clock when the stream was opened).
    explicit LiveRestamp(uint64_t base_tick) : base_(static_cast<int64_t>(base_tick)) {}

    bool has_base() const { return base_ >= 0; }

    // The stamp of a packet that arrives at `tick`: tick - base, or one more than the last
    // stamp when that is not later.
    int64_t next(uint64_t tick)
    {
        if (base_ < 0)
            base_ = static_cast<int64_t>(tick);
        const int64_t now = static_cast<int64_t>(tick) - base_;
        last_ = now > last_ ? now : last_ + 1;
        return last_;
    }

    // The last stamp handed out (0 before the first).
    int64_t last() const { return last_; }

private:
    int64_t base_ = -1;
    int64_t last_ = 0;
};
