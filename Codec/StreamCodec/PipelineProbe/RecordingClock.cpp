/*
 * Spaces packet timestamps so that they strictly rise, using the previous stamp and the running
 * mean interval.
 */
#include "RecordingClock.h"

#include <algorithm>

#include "Utils/CodecSink.h"

int64_t RecordingClock::next(int64_t timestamp, int frame_rate)
{
    ++packets_;
    if (!started_)
    {
        started_ = true;
        first_ = timestamp;
        last_ = timestamp;
        return timestamp;
    }
    int64_t gap = std::max(1, 1000 / EffectiveFrameRate(frame_rate));
    if (last_ - timestamp > kMaxLagMs)
    {
        // Sent at 30 fps but stated as 25, the gap drops from 40 to about 33.
        const int64_t mean = (timestamp - first_) / (packets_ - 1);
        gap = std::max<int64_t>(1, std::min(gap, mean));
    }
    last_ = std::max(timestamp, last_ + gap);
    return last_;
}
