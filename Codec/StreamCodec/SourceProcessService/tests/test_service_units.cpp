// The child's port argument and its client session registry.
#include <gtest/gtest.h>

#include "ClientSession.h"
#include "ServicePort.h"

// -1 stands for a refused text. "030004" must give 30004, so a leading zero does not mean octal;
// 65536 is one past the highest port; the twenty-digit number must be refused, not wrapped into
// range.
TEST(ServicePort, OnlyPlainDecimalPortsAreAccepted)
{
    struct Case
    {
        const char* text;
        int port;
    } cases[] = {
        {"39924", 39924}, {"1", 1}, {"65535", 65535}, {"030004", 30004},
        {nullptr, -1},   {"", -1},  {"0", -1},        {"65536", -1},
        {"-1", -1},      {"+5", -1}, {" 4000", -1},   {"4000 ", -1},
        {"12ab", -1},    {"abc", -1}, {"99999999999999999999", -1}, {"0x10", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.port, ParseServicePort(c.text)) << (c.text ? c.text : "(null)");
}

TEST(ClientSession, NamesAreKeptFor200SecondsWithoutRenewal)
{
    ClientSession registry;
    const int64_t now = ClientSession::NowSeconds();
    EXPECT_EQ(0, registry.add("parent-1", ""));
    EXPECT_EQ(-1, registry.add("parent-1", "again"));  // not renewed
    EXPECT_EQ(0, registry.add("", ""));                 // an empty name is a name
    // The clock may tick between reading now and add, so an entry's time is now or now + 1. Its
    // age here is 200 or 199, which is still kept; at now + 202 it is 202 or 201, past the limit
    // either way.
    EXPECT_FALSE(registry.sweep(now + 200));
    EXPECT_EQ(2u, registry.size());
    EXPECT_TRUE(registry.sweep(now + 202));
    EXPECT_TRUE(registry.contains("parent-1"));  // "" comes first in key order
    EXPECT_FALSE(registry.contains(""));
    EXPECT_TRUE(registry.sweep(now + 203));
    EXPECT_EQ(0u, registry.size());
    EXPECT_EQ(0, registry.add("parent-1", ""));  // gone, so it can register again
}

TEST(ClientSession, OneExpiredNamePerSweepInKeyOrder)
{
    ClientSession registry;
    const int64_t now = ClientSession::NowSeconds();
    for (const char* name : {"c", "a", "b"})
        registry.add(name, "");
    // Each row lists the names that must survive one sweep, padded with nullptr: "a" goes first,
    // then "b".
    const char* expected_left[][3] = {{"b", "c", nullptr}, {"c", nullptr, nullptr}};
    for (auto& left : expected_left)
    {
        EXPECT_TRUE(registry.sweep(now + 300));
        for (const char* name : left)
        {
            if (name)
            {
                EXPECT_TRUE(registry.contains(name)) << name;
            }
        }
    }
    // Takes "c", the last name; the next sweep finds nothing to remove and returns false.
    EXPECT_TRUE(registry.sweep(now + 300));
    EXPECT_FALSE(registry.sweep(now + 300));
}
