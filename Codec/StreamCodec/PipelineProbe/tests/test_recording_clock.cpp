// The recording's timestamps: a burst is spaced one frame apart, pauses stay, and a source
// faster than it says stays at most about a second behind.
#include <gtest/gtest.h>

#include <vector>

#include "RecordingClock.h"

namespace {

std::vector<int64_t> Stamp(const std::vector<int64_t>& arrivals, int frame_rate)
{
    RecordingClock clock;
    std::vector<int64_t> out;
    for (int64_t t : arrivals)
        out.push_back(clock.next(t, frame_rate));
    return out;
}

}  // namespace

TEST(RecordingClock, SpacesABurstOneFrameApartAndKeepsPauses)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> arrivals;
        int frame_rate;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"steady 25 fps passes unchanged", {0, 40, 80, 120}, 25, {0, 40, 80, 120}},
        {"a burst read ahead, then the live cadence", {1, 2, 4, 5, 39, 79, 200}, 25, {1, 41, 81, 121, 161, 201, 241}},
        {"a pause is kept", {0, 40, 3000, 3040}, 25, {0, 40, 3000, 3040}},
        {"equal and falling stamps still rise", {100, 100, 90}, 25, {100, 140, 180}},
        {"below 1 means 25", {0, 1}, 0, {0, 40}},
        {"the stated rate sets the spacing", {0, 1, 2}, 50, {0, 20, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Stamp(c.arrivals, c.frame_rate)) << c.name;
}

TEST(RecordingClock, AFasterSourceThanItSaysFallsNoFurtherThanASecondBehind)
{
    // 30 frames a second for ten minutes, stated as 25.
    RecordingClock clock;
    int64_t last = -1;
    int64_t worst_lag = 0;
    for (int i = 0; i < 30 * 600; ++i)
    {
        const int64_t arrival = i * 1000 / 30;
        const int64_t stamp = clock.next(arrival, 25);
        ASSERT_GT(stamp, last);
        ASSERT_GE(stamp, arrival);
        worst_lag = std::max(worst_lag, stamp - arrival);
        last = stamp;
    }
    EXPECT_LE(worst_lag, RecordingClock::kMaxLagMs + 40);
}
