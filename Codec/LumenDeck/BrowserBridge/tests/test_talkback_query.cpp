// What the talkback commands accept from the page and from the management server.
#include <string>

#include <gtest/gtest.h>

#include "session/TalkbackServerQuery.h"

TEST(TalkbackQuery, OnlyHttpAndHttpsManagementServersAreAsked)
{
    const struct
    {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://cms.example.com/base/", true},
        {"HTTP://CMS:80", true},
        {"ftp://cms/", false},
        {"file:///etc/passwd", false},
        {"gopher://cms", false},
        {"dict://127.0.0.1:11211", false},
        {"//cms", false},
        {"cms:8080", false},
        {"", false},
        {"http://cms/a b", false},
        {"http://cms/\r\nX: y", false},
        {"https://", true},  // libcurl refuses it with an error, which the handler answers
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsManagementServerUrl(c.url), c.ok) << c.url;
}

TEST(TalkbackQuery, AnswersAreReadMemberByMemberAndOnlyJsonIsAnAnswer)
{
    const struct
    {
        const char* body;
        bool parsed;
        int code;
        const char* message;
        const char* ipaddr;
        int port;
        int stream_idx;
    } cases[] = {
        {R"({"error":0,"message":"ok","data":{"ipaddr":"10.1.2.3","port":9001,"stream_idx":2}})", true, 0, "ok",
         "10.1.2.3", 9001, 2},
        {R"({"error":1001,"message":"token fail"})", true, 1001, "token fail", "keep", 7, 5},
        {R"({"error":"0","data":{"ipaddr":5,"port":"9001"}})", true, 99, "keep", "keep", 7, 5},
        {R"({"error":0,"data":[1,2]})", true, 0, "keep", "keep", 7, 5},
        {R"({"error":2.9,"data":{"port":1e20}})", true, 2, "keep", "keep", 7, 5},
        {R"([1,2,3])", true, 99, "keep", "keep", 7, 5},
        {"", false, 99, "keep", "keep", 7, 5},
        {"<html>502 Bad Gateway</html>", false, 99, "keep", "keep", 7, 5},
        {R"({"error":0,"data":{"ipaddr":"a")", false, 99, "keep", "keep", 7, 5},
    };
    for (const auto& c : cases)
    {
        TalkbackServerAnswer answer;
        answer.code = 99;
        answer.message = "keep";
        answer.ipaddr = "keep";
        answer.port = 7;
        answer.stream_idx = 5;
        EXPECT_EQ(ParseTalkbackServerAnswer(c.body, &answer), c.parsed) << c.body;
        EXPECT_EQ(answer.code, c.code) << c.body;
        EXPECT_EQ(answer.message, c.message) << c.body;
        EXPECT_EQ(answer.ipaddr, c.ipaddr) << c.body;
        EXPECT_EQ(answer.port, c.port) << c.body;
        EXPECT_EQ(answer.stream_idx, c.stream_idx) << c.body;
    }
    // Nesting beyond any answer's is refused, not followed.
    TalkbackServerAnswer deep;
    EXPECT_FALSE(ParseTalkbackServerAnswer(std::string(100000, '[') + std::string(100000, ']'), &deep));
}

TEST(TalkbackQuery, AManagementServerThatNobodyAnswersLeavesMinusFourteen)
{
    // Port 1 on loopback refuses at once.
    std::string ipaddr, message;
    int port = 0, stream_idx = 0, code = 0;
    EXPECT_EQ(QueryTalkbackServer("secret-token", "http://127.0.0.1:1", "c1", &ipaddr, &port, &stream_idx, &code,
                                  &message),
              -1);
    EXPECT_EQ(code, -14);
    EXPECT_EQ(message, "net connnect error!");
    EXPECT_EQ(ipaddr, "");
    EXPECT_EQ(port, 0);
}
