// Cascade URL parsing and the stream strategies' routing (no plug-ins involved).
#include <gtest/gtest.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "StreamRouting.h"
#include "Utils/CascadeUrl.h"

namespace {

struct ParseCase
{
    const char* url;
    int result;
    const char* host;
    int port;
    int type;
};

}  // namespace

TEST(CascadeUrl, ParsesLikeTheCascadePattern)
{
    const ParseCase cases[] = {
        {"cascade://127.0.0.1:0:20007:0", 0, "127.0.0.1", 0, 20007},
        {"cascade://10.0.0.5:10000:2:x", 0, "10.0.0.5", 10000, 2},
        {"cascade://host:12ab:3cd:", 0, "host", 12, 3},       // atoi stops at letters; empty 4th part
        {"cascade://:::", 0, "", 0, 0},                       // empty parts read as 0
        {"prefix cascade://h:1:2:3/rest", 0, "h", 1, 2},     // the match need not start the text
        {"cascade://h:1:2:3:4:5", 0, "h", 1, 2},             // each part ends at the next ":"
        {"cascade://h:-5:+7:z", 0, "h", -5, 7},
        {"cascade://h:1:2", -1, "", -1, -1},                 // three parts are not enough
        {"CASCADE://h:1:2:3", -1, "", -1, -1},               // case matters
        {"cascade:/h:1:2:3", -1, "", -1, -1},
        {"", -1, "", -1, -1},
    };
    for (const ParseCase& c : cases)
    {
        std::string host = "";
        int port = -1, type = -1;
        EXPECT_EQ(ParseCascadeUrl(c.url, &host, &port, &type), c.result) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(type, c.type) << c.url;
    }
}

TEST(CascadeUrl, LocalCascadeIsTwentyNineCharacters)
{
    EXPECT_STREQ(STREAM_PROCESS_CASCADE, "cascade://127.0.0.1:0:20007:0");
    EXPECT_EQ(std::string(STREAM_PROCESS_CASCADE).size(), 29u);
}

namespace {

const char* const kLongType2 = "cascade://192.168.1.9:10000:2:0";        // 31 characters
const char* const kLongType3 = "cascade://192.168.1.9:10000:3:0";
const char* const kLongType20006 = "cascade://192.168.1.9:10000:20006:0";
const char* const kExactly30 = "cascade://192.168.1.9:1000:2:0";         // 30 characters

struct RouteCase
{
    int strategy;
    int protocol;
    const char* cascade;
    int effective;
    const char* routed_cascade;  // null: as the caller wrote it
};

}  // namespace

TEST(StreamRouting, StrategiesAndCascadeTypes)
{
    ASSERT_EQ(std::string(kExactly30).size(), 30u);
    ASSERT_EQ(std::string(kLongType2).size(), 31u);
    const RouteCase cases[] = {
        // Strategy 0: the protocol, or a long cascade URL's type, unchanged.
        {STREAM_STRATEGY_DIRECT, 2, "", 2, nullptr},
        {STREAM_STRATEGY_DIRECT, 12345, "", 12345, nullptr},
        {STREAM_STRATEGY_DIRECT, 2, kLongType3, 3, nullptr},
        {STREAM_STRATEGY_DIRECT, 2, kExactly30, 2, nullptr},
        {STREAM_STRATEGY_DIRECT, 5, STREAM_PROCESS_CASCADE, 5, nullptr},
        // Strategy 1: everything not already 20006 goes to the child process.
        {STREAM_STRATEGY_ALL, 2, "", PROTOCOL_ICE_SESSION, STREAM_PROCESS_CASCADE},
        {STREAM_STRATEGY_ALL, 12345, "", PROTOCOL_ICE_SESSION, STREAM_PROCESS_CASCADE},
        {STREAM_STRATEGY_ALL, 2, kLongType20006, PROTOCOL_ICE_SESSION, nullptr},
        {STREAM_STRATEGY_ALL, 20006, "", PROTOCOL_ICE_SESSION, nullptr},
        {STREAM_STRATEGY_ALL, 1, kLongType2, PROTOCOL_ICE_SESSION, STREAM_PROCESS_CASCADE},
        // Strategy 2: the request's own protocol decides.
        {STREAM_STRATEGY_DAHUA, 3, kLongType2, PROTOCOL_ICE_SESSION, STREAM_PROCESS_CASCADE},
        {STREAM_STRATEGY_DAHUA, 2, kLongType3, 3, nullptr},
        {STREAM_STRATEGY_DAHUA, 2, "", 2, nullptr},
        {STREAM_STRATEGY_DAHUA, 3, kLongType20006, PROTOCOL_ICE_SESSION, nullptr},
        // Any other strategy is direct.
        {9, 3, "", 3, nullptr},
        {-1, 2, kLongType3, 3, nullptr},
    };
    for (const RouteCase& c : cases)
    {
        StreamOpenParam request;
        request.protocol = c.protocol;
        request.cascade = c.cascade;
        request.ipaddr = "10.0.0.1";
        request.user_pwd = "secret";
        StreamOpenParam routed;
        const std::string label = std::to_string(c.strategy) + "/" + std::to_string(c.protocol) + "/" + c.cascade;
        EXPECT_EQ(RouteStreamRequest(c.strategy, request, &routed), c.effective) << label;
        EXPECT_EQ(routed.cascade, c.routed_cascade ? c.routed_cascade : c.cascade) << label;
        // Nothing else of the request changes; its protocol stays its own.
        StreamOpenParam expected = request;
        expected.cascade = routed.cascade;
        EXPECT_TRUE(routed == expected) << label;
    }
}
