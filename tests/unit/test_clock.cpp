#include <gtest/gtest.h>

#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

TEST(TimeEventEx, AdvancesInMilliseconds)
{
    TimeEventEx* clock = TimeEventEx::instance();
    uint64_t a = clock->tick_count();
    os::Sleep(100);
    uint64_t b = clock->tick_count();
    EXPECT_GE(b - a, 100u);
    EXPECT_LT(b - a, 5000u);  // loose: only proves the unit is milliseconds
    EXPECT_EQ(TimeEventEx::instance(), clock);
}

