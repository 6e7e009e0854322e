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

// The password forms a page may send, as the body log line shows them: parsed JSON is
// masked member by member, other text by the raw masks. No form may leave "S3cr" in the log.
TEST(LogRedact, PasswordFormsInRequestBodies)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"user_pwd": "S3cr"})", R"({"user_pwd": "***"})"},
        {R"({"user_\u0070wd": "S3cr"})", R"({"user_pwd": "***"})"},
        {R"({"USER_PWD": 123, "Token": ["S3cr"], "camPassword": {"x": "S3cr"}})",
         R"({"Token": "***","USER_PWD": "***","camPassword": "***"})"},
        {R"({"url": "rtsp://admin:S3cr#1@10.0.0.1/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"url": "rtsp://admin:S3cr/1@10.0.0.1/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"url": "rtsp://admin:S3cr?1@10.0.0.1/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"url": "rtsp://admin:S3cr 1@10.0.0.1/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"url": "rtsp://admin:S3cr\"1@10.0.0.1/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"url": "rtsp:\/\/admin:S3cr@10.0.0.1\/x"})", R"({"url": "rtsp://***@10.0.0.1/x"})"},
        {R"({"chann_sn": "cam rtsp://u:S3cr@h/x", "ipaddr": "rtsp://a:S3cr@b"})",
         R"({"chann_sn": "cam rtsp://***@h/x","ipaddr": "rtsp://***@b"})"},
        {R"({"a": {"b": ["x", "rtmp://u:S3cr@h/live"]}})", R"({"a": {"b": ["x","rtmp://***@h/live"]}})"},
        {R"({"rtsp://u:S3cr@h": 1})", R"({"rtsp://***@h": 1})"},
        // Not JSON (cut short): the raw masks, escapes in names undone.
        {R"({"user_\u0070wd": "S3cr", "url": "rtsp://u:S3cr x@h/y)", R"({"user_\u0070wd": "***", "url": "rtsp://***@h/y)"},
        {R"({"url": "rtsp:\/\/u:S3cr\"x@h\/y", )", R"({"url": "rtsp:\/\/***@h\/y", )"},
        {"not json rtsp://u:S3cr@h", "not json rtsp://***@h"},
    };
    for (const auto& c : cases)
    {
        const std::string got = RedactJsonForLog(c.first);
        EXPECT_EQ(got, c.second) << c.first;
        EXPECT_EQ(got.find("S3cr"), std::string::npos) << c.first;
    }
}

TEST(LogRedact, ReplyValuesAndQueryParameters)
{
    Json::Value reply;
    reply["data"]["url"] = "rtsp://u:S3cr@h/x";
    reply["data"]["token"] = "S3cr";
    reply["method"] = "real_play";
    Json::Value masked = RedactJsonValue(reply);
    EXPECT_EQ(masked["data"]["url"].asString(), "rtsp://***@h/x");
    EXPECT_EQ(masked["data"]["token"].asString(), "***");
    EXPECT_EQ(masked["method"].asString(), "real_play");
    EXPECT_EQ(RedactForLog("/x?user%5Fpwd=S3cr&u=rtsp%3A%2F%2Fa%3AS3cr%40h%2Fy&z=1"),
              "/x?user%5Fpwd=***&u=rtsp://***@h/y&z=1");
}

TEST(LogRedact, HeadHeaders)
{
    // One log line: the head's own line breaks are written as escapes.
    EXPECT_EQ(RedactHeadForLog("GET /?token=t HTTP/1.1\r\nAuthorization: Basic YWJj\r\ncookie: a=b\r\nHost: h\r\n\r\n"),
              R"(GET /?token=*** HTTP/1.1\r\nAuthorization: ***\r\ncookie: ***\r\nHost: h\r\n\r\n)");
}

// Whatever a body holds, its log text is one line: JSON is written with JSON's own escapes
// (never escaped twice), other text with the log's escapes.
TEST(LogRedact, BodiesStayOnOneLogLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{\"file_path\": \"a.jpg\\n2027-01-01 forged\"}", R"({"file_path": "a.jpg\n2027-01-01 forged"})"},
        {"{\"file_path\": \"a\xe2\x80\xa8"
         "b\x7f.jpg\"}",
         R"({"file_path": "a\u2028b\x7f.jpg"})"},
        {"{\"url\": \"rtsp://u:S3cr@h/x\\r\\nX\"}", R"({"url": "rtsp://***@h/x\r\nX"})"},
        {"not json\nrtsp://u:S3cr@h\r\nforged", R"(not json\nrtsp://***@h\r\nforged)"},
        {"{\"file_path\": \"a\nb\"", R"({"file_path": "a\nb")"},  // cut short: raw masks
    };
    for (const auto& c : cases)
    {
        const std::string got = RedactJsonForLog(c.first);
        EXPECT_EQ(got, c.second) << c.first;
        EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos) << c.first;
    }
}

TEST(LogRedact, Clip)
{
    EXPECT_EQ(ClipForLog("abc", 5), "abc");
    EXPECT_EQ(ClipForLog("abcdefgh", 3), "abc...(8 bytes)");
}

}  // namespace
