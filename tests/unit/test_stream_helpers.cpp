// The small helpers the stream road shares: log throttling, live restamping and the holder of
// counted references.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Utils/IntrusiveRef.h"
#include "Utils/LiveRestamp.h"
#include "Utils/LogThrottle.h"

namespace {

std::vector<int64_t> Logged(const LogThrottle& throttle, int64_t from, int64_t to)
{
    std::vector<int64_t> out;
    for (int64_t n = from; n <= to; ++n)
        if (throttle(n))
            out.push_back(n);
    return out;
}

}  // namespace

// Each rule the road logs by, with the occurrences that get a line.
TEST(LogThrottle, FirstRunThenOneInEveryThenSparser)
{
    const struct
    {
        const char* rule;
        LogThrottle throttle;
        int64_t from, to;
        std::vector<int64_t> logged;
    } cases[] = {
        {"packets over Ice", LogThrottle(6, 100, 1).sparser_from(1000, 10000), 1, 30000,
         {1, 2, 3, 4, 5, 6, 99, 199, 299, 399, 499, 599, 699, 799, 899, 999, 9999, 19999, 29999}},
        {"decoding errors", LogThrottle(10, 100), 1, 400, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 200, 300, 400}},
        {"failures in a row", LogThrottle(10, 1000), 8, 3000, {8, 9, 10, 1000, 2000, 3000}},
        {"connections", LogThrottle(99, 100), 97, 301, {97, 98, 99, 100, 200, 300}},
        {"listen retries", LogThrottle(3, 60), 1, 130, {1, 2, 3, 60, 120}},
        {"pictures by index", LogThrottle(4, 100).sparser_from(999, 0), 0, 2000,
         {0, 1, 2, 3, 4, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
        {"player packets", LogThrottle(6, 1000, 1), 1, 3000, {1, 2, 3, 4, 5, 6, 999, 1999, 2999}},
        {"frames sent", LogThrottle::Every(100).sparser_from(1000, 1000), -150, 3500,
         {-100, 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000, 3000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logged(c.throttle, c.from, c.to), c.logged) << c.rule;
}

TEST(LiveRestamp, MillisecondsSinceTheBaseAndStrictlyIncreasing)
{
    LiveRestamp from_first;
    EXPECT_FALSE(from_first.has_base());
    EXPECT_EQ(from_first.next(5000), 1);  // the first packet sets the base; 0 is not later than 0
    EXPECT_TRUE(from_first.has_base());
    EXPECT_EQ(from_first.next(5000), 2);  // same millisecond: one more
    EXPECT_EQ(from_first.next(5000), 3);
    EXPECT_EQ(from_first.next(5002), 4);  // the clock has not caught up yet
    EXPECT_EQ(from_first.next(5040), 40);
    EXPECT_EQ(from_first.last(), 40);

    LiveRestamp from_open(1000);
    EXPECT_TRUE(from_open.has_base());
    EXPECT_EQ(from_open.last(), 0);
    EXPECT_EQ(from_open.next(1250), 250);
    EXPECT_EQ(from_open.next(1250), 251);
}

namespace {

struct Counted
{
    int refs = 1;
};

struct CountedCounting
{
    static void add_ref(Counted* p) { ++p->refs; }
    static void release(Counted* p) { --p->refs; }
};

typedef IntrusiveRef<Counted, CountedCounting> Ref;

}  // namespace

TEST(IntrusiveRef, EveryHolderOwnsExactlyOneReference)
{
    Counted obj;  // refs 1: the creator's reference
    {
        Ref adopted = Ref::Adopt(&obj);
        EXPECT_EQ(obj.refs, 1);
        Ref shared = Ref::Share(&obj);
        EXPECT_EQ(obj.refs, 2);
        Ref copy(shared);
        EXPECT_EQ(obj.refs, 3);
        Ref moved(std::move(copy));
        EXPECT_FALSE(copy);
        EXPECT_EQ(obj.refs, 3);
        moved = moved;  // assigning a holder to itself keeps the object
        EXPECT_EQ(obj.refs, 3);
        EXPECT_EQ(moved.get(), &obj);
        Counted* given = moved.take();
        EXPECT_FALSE(moved);
        EXPECT_EQ(obj.refs, 3);
        moved.attach(given);  // back into a holder, without a new reference
        EXPECT_EQ(obj.refs, 3);
        shared.release();
        EXPECT_FALSE(shared);
        EXPECT_EQ(obj.refs, 2);
        shared.release();  // an empty holder gives nothing back
        EXPECT_EQ(obj.refs, 2);
    }
    EXPECT_EQ(obj.refs, 0);
    EXPECT_FALSE(Ref::Share(nullptr));
}
