// Host and port checks before anything goes into a proxy string.
#include <gtest/gtest.h>

#include "Utils/SessionEndpoint.h"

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
    EXPECT_FALSE(session_endpoint::IsSafeHost(std::string(254, 'a')));
    EXPECT_TRUE(session_endpoint::IsSafeHost(std::string(253, 'a')));
}

TEST(SessionEndpoint, Ports)
{
    for (int port : {1, 80, 30004, 65535})
        EXPECT_TRUE(session_endpoint::IsValidPort(port)) << port;
    for (int port : {0, -1, 65536, 100000})
        EXPECT_FALSE(session_endpoint::IsValidPort(port)) << port;
}

TEST(SessionEndpoint, ProxyText)
{
    EXPECT_EQ("sess_video_v2:tcp -h 127.0.0.1 -p 39924", session_endpoint::ProxyText("127.0.0.1", 39924));
    EXPECT_EQ("", session_endpoint::ProxyText("127.0.0.1 -t 1", 39924));
    EXPECT_EQ("", session_endpoint::ProxyText("127.0.0.1", 0));
}
