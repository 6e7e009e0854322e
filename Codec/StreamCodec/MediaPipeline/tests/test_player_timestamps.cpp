// The live timestamp strategies, driven by a hand-made clock.
#include <gtest/gtest.h>

#include "PlayerTimestamps.h"

namespace {

// Feeds packets `count_from` .. and returns their timestamps.
struct Feed
{
    PlayerTimestamps ts;
    int count = 0;
    int64_t wall;

    Feed(int strategy, int64_t wall_start) : ts(strategy, wall_start), wall(wall_start) {}

    PlayerTimestamps::Result next(uint64_t tick, int frame_rate = 25)
    {
        return ts.restamp(count++, tick, wall, frame_rate);
    }
};

}  // namespace

TEST(PlayerTimestamps, ClockStrategyFollowsTheClockAndStrictlyIncreases)
{
    Feed f(TIMESTAMP_STRATEGY_CLOCK, 1000);
    EXPECT_EQ(f.next(5000).timestamp, 1);   // first packet: the base tick, then at least +1
    EXPECT_EQ(f.next(5000).timestamp, 2);   // same millisecond: 1 ms apart
    EXPECT_EQ(f.next(5040).timestamp, 40);
    EXPECT_EQ(f.next(5080).timestamp, 80);
    EXPECT_EQ(f.next(5079).timestamp, 81);  // never backwards
    EXPECT_EQ(f.next(5120).timestamp, 120);
}

TEST(PlayerTimestamps, FrameRateStrategyStepsByTheFrameRate)
{
    Feed f(TIMESTAMP_STRATEGY_FRAME_RATE, 1000);
    EXPECT_EQ(f.next(0).timestamp, 40);
    EXPECT_EQ(f.next(40).timestamp, 80);
    EXPECT_EQ(f.next(80).timestamp, 120);
    EXPECT_EQ(f.next(100, 0).timestamp, 160);   // frame rate 0 counts as 25
    EXPECT_EQ(f.next(120, 10).timestamp, 260);  // 10 per second: 100 ms
}

TEST(PlayerTimestamps, FrameRateStrategyCorrectsDriftEveryThreeSeconds)
{
    Feed f(TIMESTAMP_STRATEGY_FRAME_RATE, 1000);
    // Packets come faster than their frame rate says: the smoothed time runs ahead.
    int64_t last = 0;
    for (int i = 0; i < 20; ++i)
        last = f.next(static_cast<uint64_t>(i)).timestamp;
    EXPECT_EQ(last, 800);
    f.wall += 3;  // after three seconds the step shrinks by one
    EXPECT_EQ(f.next(20).timestamp, 839);
    EXPECT_EQ(f.next(21).timestamp, 878);
    f.wall += 2;  // not yet three seconds since the last correction
    EXPECT_EQ(f.next(22).timestamp, 917);
}

TEST(PlayerTimestamps, SteadyStepStrategyTakesClockTimesThenASteadyStep)
{
    Feed f(TIMESTAMP_STRATEGY_STEADY_STEP, 1000);
    int64_t ts = 0;
    for (int i = 0; i < 51; ++i)  // packets 1 to 51: the clock
    {
        ts = f.next(static_cast<uint64_t>(i * 30)).timestamp;
        EXPECT_EQ(ts, i == 0 ? 1 : i * 30) << i;
    }
    for (int i = 51; i < 60; ++i)  // then the previous one plus 1000 / 25
    {
        const int64_t next = f.next(static_cast<uint64_t>(i * 30)).timestamp;
        EXPECT_EQ(next, ts + 40) << i;
        ts = next;
    }
}

TEST(PlayerTimestamps, SteadyStepUsesTheMeasuredRateAndNeverStepsBelowOne)
{
    Feed f(TIMESTAMP_STRATEGY_STEADY_STEP, 1000);
    for (int i = 0; i < 30; ++i)
        f.next(static_cast<uint64_t>(i * 100), 2000);
    f.wall += 3;  // 30 packets in three seconds: 10 a second
    f.next(3000, 2000);
    EXPECT_EQ(f.ts.measured_rate(), 10);
    int64_t ts = 0;
    for (int i = 31; i < 52; ++i)
        ts = f.next(static_cast<uint64_t>(3000 + i), 2000).timestamp;
    // Packet 50 set the step from the measured rate: 1000 / 10.
    EXPECT_EQ(f.next(4000, 2000).timestamp, ts + 100);

    Feed g(TIMESTAMP_STRATEGY_STEADY_STEP, 1000);
    for (int i = 0; i < 51; ++i)
        ts = g.next(static_cast<uint64_t>(i), 2000).timestamp;  // 1000 / 2000 is 0
    EXPECT_EQ(g.next(51, 2000).timestamp, ts + 1);
}

TEST(PlayerTimestamps, SteadyStepSlowsDownAndWarnsWhenAhead)
{
    Feed f(TIMESTAMP_STRATEGY_STEADY_STEP, 1000);
    // Packets every 10 ms while the step is 40 ms: the smoothed time runs ahead of the clock.
    PlayerTimestamps::Result r;
    bool warned_500 = false, warned_1000 = false;
    for (int i = 0; i < 200; ++i)
    {
        r = f.next(static_cast<uint64_t>(i * 10));
        warned_500 = warned_500 || r.drift_over_500;
        warned_1000 = warned_1000 || r.drift_over_1000;
        if (r.drift_over_1000)
        {
            EXPECT_GE(r.drift, 1000);
        }
    }
    EXPECT_TRUE(warned_500);
    EXPECT_TRUE(warned_1000);
}

TEST(PlayerTimestamps, TimelineContinuesAcrossStreams)
{
    Feed f(TIMESTAMP_STRATEGY_CLOCK, 1000);
    f.next(100);
    const int64_t first_end = f.next(600).timestamp;
    // A new stream on the same player: the base tick stays, so time goes on.
    EXPECT_GT(f.next(700).timestamp, first_end);
}
