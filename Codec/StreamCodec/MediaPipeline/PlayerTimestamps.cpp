#include "PlayerTimestamps.h"

#include "Utils/CodecSink.h"

PlayerTimestamps::PlayerTimestamps(int strategy, int64_t wall_seconds)
    : strategy_(strategy), wall_mark_(wall_seconds)
{
}

PlayerTimestamps::Result PlayerTimestamps::restamp(int count, uint64_t tick, int64_t wall_seconds,
                                                   int frame_rate)
{
    Result r;
    if (!clock_.has_base())
        wall_mark_ = wall_seconds;
    r.timestamp = clock_.next(tick);

    if (strategy_ == TIMESTAMP_STRATEGY_STEADY_STEP)
        steady_step(&r, count, wall_seconds, frame_rate);
    else if (strategy_ == TIMESTAMP_STRATEGY_FRAME_RATE)
        frame_rate_step(&r, wall_seconds, frame_rate);
    return r;
}

void PlayerTimestamps::steady_step(Result* r, int count, int64_t wall_seconds, int frame_rate)
{
    if (count % 50 == 49)
    {
        const int64_t base = 1000 / (rate_ > 0 ? rate_ : EffectiveFrameRate(frame_rate));
        step_ = base;
        const int64_t drift = revise_ts_ - clock_.last();
        if (drift >= 500)
        {
            step_ = 4 * base / 5;
            r->drift_over_500 = true;
            r->drift = drift;
        }
        if (drift >= 1000)
        {
            step_ = 3 * base / 4;
            r->drift_over_1000 = true;
            r->drift = drift;
        }
    }
    if (wall_seconds - wall_mark_ >= 3)
    {
        int rate = (count - count_mark_) / 3;
        rate_ = rate > 0 ? rate : 25;
        count_mark_ = count;
        wall_mark_ = wall_seconds;
    }
    if (count > 50)
    {
        if (step_ <= 0)
            step_ = 1;
        revise_ts_ += step_;
        r->timestamp = revise_ts_;
    }
    else
    {
        revise_ts_ = r->timestamp;
    }
}

void PlayerTimestamps::frame_rate_step(Result* r, int64_t wall_seconds, int frame_rate)
{
    if (wall_seconds - wall_mark_ >= 3)
    {
        wall_mark_ = wall_seconds;
        if (revise_ts_ - clock_.last() >= 500)
            step_ -= 1;
        if (clock_.last() - revise_ts_ >= 500)
            step_ += 1;
    }
    revise_ts_ += 1000 / EffectiveFrameRate(frame_rate) + step_;
    r->timestamp = revise_ts_;
}
