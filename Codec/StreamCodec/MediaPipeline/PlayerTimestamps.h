// The live timestamps the stream player gives to the packets of its source: strictly
// increasing milliseconds of the module's clock since the first live packet, optionally
// smoothed by a steady step (strategy 1) or by the frame rate with drift correction
// (strategy 2). The state is never reset, so a second stream on one player continues the
// timeline of the first.
#pragma once

#include <cstdint>

#include "Utils/LiveRestamp.h"

enum TimestampStrategy
{
    TIMESTAMP_STRATEGY_CLOCK = 0,       // the clock-based value (default)
    TIMESTAMP_STRATEGY_STEADY_STEP = 1,
    TIMESTAMP_STRATEGY_FRAME_RATE = 2,
};

class PlayerTimestamps
{
public:
    explicit PlayerTimestamps(int strategy, int64_t wall_seconds);

    // What one live packet gets, and the drift warnings strategy 1 raised on the way.
    struct Result
    {
        int64_t timestamp = 0;
        bool drift_over_500 = false;
        bool drift_over_1000 = false;
        int64_t drift = 0;  // revise_ts_ - last_ts_ when a warning was raised
    };

    // `count` is the number of packets (live or not) seen before this one; `tick` the clock
    // now; `wall_seconds` the wall clock in seconds; `frame_rate` as in FrameInfo.
    Result restamp(int count, uint64_t tick, int64_t wall_seconds, int frame_rate);

    int strategy() const { return strategy_; }
    int measured_rate() const { return rate_; }

private:
    void steady_step(Result* r, int count, int64_t wall_seconds, int frame_rate);
    void frame_rate_step(Result* r, int64_t wall_seconds, int frame_rate);

    int strategy_;
    LiveRestamp clock_;  // the clock-based stamp (last_ts_), based at the first live packet
    int64_t revise_ts_ = 0;
    int64_t step_ = 0;
    int rate_ = 0;
    int64_t wall_mark_;
    int count_mark_ = 0;
};
