// Where an opening call goes, and the host and port checks before anything goes into a proxy
// string.
#include <gtest/gtest.h>

#include "SessionTarget.h"
#include "Utils/SessionEndpoint.h"

// Each row differs from an accepted name by one thing that would end or split the host inside a
// proxy string: a space, tab, newline, quote, colon or leading dash. IPv6 literals are refused
// with or without brackets.
TEST(SessionEndpoint, HostsThatMayGoIntoAProxyString)
{
    struct Case
    {
        const char* host;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true},
        {"192.168.1.64", true},
        {"video-server.example.local", true},
        {"cam_01", true},
        {"", false},
        {"127.0.0.1 -p 1", false},            // an option behind the host
        {"127.0.0.1:tcp -h 10.0.0.1", false},  // a second endpoint
        {"-h", false},
        {".hidden", false},
        {"a\"b", false},
        {"a'b", false},
        {"host\tname", false},
        {"host\nname", false},
        {"::1", false},
        {"[::1]", false},
        {"h@st", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, session_endpoint::IsSafeHost(c.host)) << "host [" << c.host << "]";
    // 'a' is an accepted character, so length alone decides here: 253 passes and 254 fails.
    EXPECT_FALSE(session_endpoint::IsSafeHost(std::string(254, 'a')));
    EXPECT_TRUE(session_endpoint::IsSafeHost(std::string(253, 'a')));
}

TEST(SessionEndpoint, Ports)
{
    // Both ends of the range are tested with their outer neighbours: 1 against 0, and 65535
    // against 65536.
    for (int port : {1, 80, 30004, 65535})
        EXPECT_TRUE(session_endpoint::IsValidPort(port)) << port;
    for (int port : {0, -1, 65536, 100000})
        EXPECT_FALSE(session_endpoint::IsValidPort(port)) << port;
}

// ProxyText applies both checks itself and answers a bad host or port with an empty string, so a
// caller has to test for that. Port 0, which Resolve gives for default routing, yields no text
// either.
TEST(SessionEndpoint, ProxyText)
{
    EXPECT_EQ("sess_video_v2:tcp -h 127.0.0.1 -p 39924", session_endpoint::ProxyText("127.0.0.1", 39924));
    EXPECT_EQ("", session_endpoint::ProxyText("127.0.0.1 -t 1", 39924));
    EXPECT_EQ("", session_endpoint::ProxyText("127.0.0.1", 0));
}

TEST(SessionEndpoint, WhereAnOpeningCallGoes)
{
    const struct
    {
        const char* what;
        const char* cascade;
        int protocol;
        int previous_type;  // the adapter's cascade type from its last call
        bool live;
        const char* host;
        int port, type;
        // imos_shell needs protocol 10090 and a live call together; the last two rows differ only
        // in live.
        bool child, imos_shell;
    } cases[] = {
        {"default routing", "cascade://127.0.0.1:0:20007:0", 2, 0, true, "127.0.0.1", 0, 20007, true, false},
        {"a child serves loopback only", "cascade://10.1.2.3:5:20007:0", 2, 0, true, "127.0.0.1", 5, 20007, true,
         false},
        {"outside service", "cascade://10.0.0.5:10000:20006:x", 2, 0, true, "10.0.0.5", 10000, 20006, false, false},
        {"no cascade: ipaddr and port", "", 2, 0, true, "192.168.1.64", 8000, 0, false, false},
        {"three parts do not parse", "cascade://h:1:20007", 2, 0, true, "192.168.1.64", 8000, 0, false, false},
        {"no cascade keeps the last type", "", 2, 20007, false, "127.0.0.1", 8000, 20007, true, false},
        {"negative type", "cascade://h:1:-5:0", 2, 0, true, "h", 1, -5, false, false},
        {"live IMOS request", "cascade://127.0.0.1:0:20007:0", 10090, 0, true, "127.0.0.1", 0, 20007, true, true},
        {"recorded IMOS request", "cascade://127.0.0.1:0:20007:0", 10090, 0, false, "127.0.0.1", 0, 20007, true,
         false},
    };
    for (const auto& c : cases)
    {
        StreamOpenParam request;
        request.protocol = c.protocol;
        request.cascade = c.cascade;
        request.ipaddr = "192.168.1.64";
        request.port = 8000;
        const session_endpoint::Target t = session_endpoint::Resolve(request, c.previous_type, c.live);
        EXPECT_EQ(t.host, c.host) << c.what;
        EXPECT_EQ(t.port, c.port) << c.what;
        EXPECT_EQ(t.cascade_type, c.type) << c.what;
        EXPECT_EQ(t.child, c.child) << c.what;
        EXPECT_EQ(t.imos_shell, c.imos_shell) << c.what;
    }
}
