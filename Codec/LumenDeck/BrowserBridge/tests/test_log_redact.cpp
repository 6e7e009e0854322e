// What reaches the log of a request or reply carrying secrets.
#include <gtest/gtest.h>

#include "LogRedact.h"

namespace {

TEST(LogRedact, JsonMembersUrlsAndQueries)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"user_pwd": "abc", "user_name": "admin"})", R"({"user_pwd": "***", "user_name": "admin"})"},
        {R"({"USER_PWD":"a\"b","x":1})", R"({"USER_PWD":"***","x":1})"},
        {R"({"token" : 123, "password": null})", R"({"token" : ***, "password": ***})"},
        {R"({"note": "user_pwd", "x": "token"})", R"({"note": "user_pwd", "x": "token"})"},
        {R"({"url": "rtsp://admin:pw@10.0.0.1:554/x"})", R"({"url": "rtsp://***@10.0.0.1:554/x"})"},
        {R"({"url": "rtsp:\/\/admin:pw@host\/x"})", R"({"url": "rtsp:\/\/***@host\/x"})"},
        {"http://host/path?a=1&token=xyz&b=2", "http://host/path?a=1&token=***&b=2"},
        {"POST /lumendeck/x?user_pwd=s3 HTTP/1.1", "POST /lumendeck/x?user_pwd=*** HTTP/1.1"},
        {"no secrets here", "no secrets here"},
        {R"({"user_pwd": "unterminated)", R"({"user_pwd": "***")"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedactForLog(c.first), c.second) << c.first;
}

TEST(LogRedact, HeadHeaders)
{
    EXPECT_EQ(RedactHeadForLog("GET /?token=t HTTP/1.1\r\nAuthorization: Basic YWJj\r\ncookie: a=b\r\nHost: h\r\n\r\n"),
              "GET /?token=*** HTTP/1.1\r\nAuthorization: ***\r\ncookie: ***\r\nHost: h\r\n\r\n");
}

TEST(LogRedact, Clip)
{
    EXPECT_EQ(ClipForLog("abc", 5), "abc");
    EXPECT_EQ(ClipForLog("abcdefgh", 3), "abc...(8 bytes)");
}

}  // namespace
