#include <gtest/gtest.h>

#include "DadiveR3/Ix_Object.h"
#include "Utils/TextUtils.h"

TEST(InterfaceId, HashesNameCharacters)
{
    EXPECT_EQ(XInterfaceIdOf("abc"), 108966);
    EXPECT_EQ(XInterfaceIdOf(""), 0);
    // Wraps at 32 bits and takes characters as signed bytes.
    uint32_t h = 0;
    for (const char* p = "Ix_CodecStreamPlayer"; *p; ++p)
        h = h * 33u + static_cast<uint32_t>(*p);
    EXPECT_EQ(XInterfaceIdOf("Ix_CodecStreamPlayer"), static_cast<int>(h));
    EXPECT_EQ(XInterfaceIdOf("\xff"), -1);
}

TEST(ReplaceAll, Cases)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"a%~dp0b%~dp0", "%~dp0", "C:/x/", "aC:/x/bC:/x/"},
        {"%~dp0 and %~dp0", "%~dp0", "[%~dp0]", "[%~dp0] and [%~dp0]"},  // inserted text not searched
        {"C:\\a\\b\\", "\\", "/", "C:/a/b/"},
        {"aaaa", "aa", "a", "aa"},
        {"text", "", "x", "text"},  // empty pattern: unchanged, no endless loop
        {"", "a", "b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(StripDebugSuffix, WorksOnTheFileNameOnly)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"ACE648d.dll", "ACE648.dll"},
        {"../Slice/slice.dll", "../Slice/slice.dll"},
        {"avcodec-58.dll", "avcodec-58.dll"},
        {"/opt/build.d/slice.dll", "/opt/build.d/slice.dll"},  // "d." in a folder is not a suffix
        {"../Slice/sliced.dll", "../Slice/slice.dll"},
        {"noext", "noext"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripDebugSuffix(c.in), c.out) << c.in;
}

TEST(RedactUrl, DropsCredentials)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtsp://admin:secret@10.0.0.1:554/ch1", "rtsp://***@10.0.0.1:554/ch1"},
        {"rtsp://user@host/x", "rtsp://***@host/x"},
        {"rtsp://host/path?x=a@b", "rtsp://host/path?x=a@b"},  // "@" after the authority stays
        {"rtsp://host:554/path?x=a@b", "rtsp://host:554/path?x=a@b"},
        // Passwords with characters that end a URL's authority are dropped all the same.
        {"rtsp://admin:Ab#123@10.0.0.1:554/ch1", "rtsp://***@10.0.0.1:554/ch1"},
        {"rtsp://admin:a/b@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://admin:a?b@10.0.0.1/x?q=1", "rtsp://***@10.0.0.1/x?q=1"},
        {"rtsp://admin:p@ss@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtmp://host/live", "rtmp://host/live"},
        {"admin:pw@host", "***@host"},
        {"", ""},
        // Whatever the password holds, the user-info goes up to the last "@".
        {"rtsp://admin:a b@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://admin:a\"b@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://admin:x@y/z@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://admin:a@b?c@10.0.0.1/x?q=1", "rtsp://***@10.0.0.1/x?q=1"},
        {"rtsp://user:12?ab@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://admin:a://b@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},
        {"rtsp://[::1]:554/x?mail=a@b", "rtsp://[::1]:554/x?mail=a@b"},
        {"rtsp://user:1?a=b@10.0.0.1/x", "rtsp://***@10.0.0.1/x"},  // no path before the "?"
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
}

TEST(RedactUrl, EveryUrlInsideAText)
{
    struct Case
    {
        const char* in;
        bool raw;
        const char* out;
    } cases[] = {
        {"sn rtsp://a:p#w@h/x", false, "sn rtsp://***@h/x"},
        // A password may hold "://" too, so a URL's user-info may reach into the next one:
        // more is masked than needed, never less.
        {"rtsp://a:p@h/x and rtsp://b:q w@g/y", false, "rtsp://***@g/y"},
        {"rtsp://h/x?y=1 then rtmp://u:pw@g/live", false, "rtsp://h/x?y=1 then rtmp://***@g/live"},
        {"no url: a@b", false, "no url: a@b"},
        {"://x@y", false, "://x@y"},
        {"camera-7", false, "camera-7"},
        // Raw JSON text: a URL ends at an unescaped quote, escaped slashes count.
        {R"({"url":"rtsp:\/\/u:p\"w@h\/x","user_name":"bob@corp"})", true,
         R"({"url":"rtsp:\/\/***@h\/x","user_name":"bob@corp"})"},
        {"GET /x?u=rtsp://a:b c@h/y HTTP/1.1\r\nHost: h@x\r\n", true,
         "GET /x?u=rtsp://***@h/y HTTP/1.1\r\nHost: h@x\r\n"},
        {"", true, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MaskUrlsInText(c.in, c.raw), c.out) << c.in;
        // As logged: the same masks, and the line breaks escaped.
        EXPECT_EQ(RedactUrlsInText(c.in, c.raw), EscapeForLog(c.out)) << c.in;
    }
    EXPECT_EQ(RedactUrlsInText("GET /x?u=rtsp://a:b c@h/y HTTP/1.1\r\nHost: h@x\r\n", true),
              "GET /x?u=rtsp://***@h/y HTTP/1.1\\r\\nHost: h@x\\r\\n");
    EXPECT_EQ(RedactUrl("rtsp://u:p@h/x\n2027-01-01 00:00:00 forged"), "rtsp://***@h/x\\n2027-01-01 00:00:00 forged");
}

// Text from outside keeps to its log line: control characters and the Unicode line breaks are
// escaped, every other byte (UTF-8, backslashes) stays, and escaping twice changes nothing.
TEST(EscapeForLog, ControlCharactersAndLineBreaksBecomeEscapes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"cam-1/a.jpg", "cam-1/a.jpg"},
        {"a\nb", "a\\nb"},
        {"x.mp4\r\n2027-01-01 00:00:00.000000 forged line", "x.mp4\\r\\n2027-01-01 00:00:00.000000 forged line"},
        {"\t\v\f\b", "\\t\\x0b\\x0c\\x08"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"\x1f \x20", "\\x1f  "},
        {"a\\nb C:\\dir\\x.jpg", "a\\nb C:\\dir\\x.jpg"},  // backslashes as they are
        {"\xe6\x91\x84\xe5\x83\x8f\xe5\xa4\xb4 \xc3\xa9", "\xe6\x91\x84\xe5\x83\x8f\xe5\xa4\xb4 \xc3\xa9"},
        {"a\xc2\x85"
         "b",
         "a\\u0085b"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u2028b\\u2029"},
        {"\xe2\x80\xa6 \xc2\xa0", "\xe2\x80\xa6 \xc2\xa0"},  // an ellipsis and a no-break space stay
        {"\xc2", "\xc2"},
        {"\xe2\x80", "\xe2\x80"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        const std::string once = EscapeForLog(c.first);
        EXPECT_EQ(once, c.second) << c.first;
        EXPECT_EQ(EscapeForLog(once), once) << c.first;
        for (char ch : once)
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << c.first;
    }
}

TEST(CodePages, GbkRoundTripAndUtf8Identity)
{
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 camera";  // "中文 camera"
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk, std::string("\xD6\xD0\xCE\xC4 camera"));
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(SystemToUtf8(utf8), utf8);
    EXPECT_EQ(Utf8ToSystem(utf8), utf8);
    EXPECT_EQ(ToNarrow(ToWide(utf8)), utf8);
    EXPECT_EQ(ToWide(utf8).size(), 9u);
    EXPECT_TRUE(ToWide("").empty());
    EXPECT_TRUE(ToNarrow(L"").empty());
}

TEST(FormatString, LongTextIsNotTruncated)
{
    std::string big(20000, 'x');
    EXPECT_EQ(FormatString("%s!", big.c_str()).size(), 20001u);
    EXPECT_EQ(FormatString("%d-%s", 42, "a"), "42-a");
    EXPECT_EQ(IntToString(-17), "-17");
}
