// Request parsing, response layout and the head reader (over a socket pair).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <regex>
#include <thread>
#include <string>

#include "HttpMessage.h"
#include "SocketTestSupport.h"

namespace {

struct ParseCase
{
    const char* name;
    std::string text;
    const char* method;
    const char* uri;
    int result;
};

TEST(HttpRequest, ParsesRequestLineAndHeaders)
{
    const ParseCase cases[] = {
        {"get", "GET / HTTP/1.1\r\nHost: 127.0.0.1:3080\r\n\r\n", "GET", "/", 1},
        {"post target", "POST /lumendeck/real_play HTTP/1.1\r\n\r\n", "POST", "/lumendeck/real_play", 1},
        {"one blank only", "GET /\r\n\r\n", "", "", 1},
        {"no blank", "GET\r\n\r\n", "", "", 1},
        {"leading blank", " GET / HTTP/1.1\r\n\r\n", "", "GET", 1},
        {"incomplete head", "GET / HTTP/1.1\r\nHost: x\r\n", "", "", 0},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpRequest r;
        EXPECT_EQ(r.feed(c.text.data(), static_cast<int>(c.text.size())), c.result);
        EXPECT_EQ(r.method(), c.method);
        EXPECT_EQ(r.uri(), c.uri);
    }
}

TEST(HttpRequest, HeaderRules)
{
    std::string text =
        "GET / HTTP/1.1\r\n"
        "Host: 127.0.0.1:3080\r\n"
        "X-NoBlank:value\r\n"
        "X-Twice: first\r\n"
        "x-twice: second\r\n"
        "X-Tab:\tv: w\r\n"
        "\r\n";
    HttpRequest r;
    ASSERT_EQ(r.feed(text.data(), static_cast<int>(text.size())), 1);
    EXPECT_EQ(r.header("HOST"), "127.0.0.1:3080");  // the colon in the value is kept
    EXPECT_EQ(r.header("host"), "127.0.0.1:3080");
    EXPECT_EQ(r.header("X-NoBlank"), "");           // no blank after the colon: no header
    EXPECT_EQ(r.header("X-Twice"), "second");       // the later line wins, names ignore case
    EXPECT_EQ(r.header("X-Tab"), "v: w");
    EXPECT_EQ(r.header("Missing"), "");
}

TEST(HttpRequest, HeadOf4096BytesIsNotParsed)
{
    std::string text = "GET / HTTP/1.1\r\nX-Pad: " + std::string(4096, 'a') + "\r\n\r\n";
    HttpRequest r;
    EXPECT_EQ(r.feed(text.data(), static_cast<int>(text.size())), -1);
    EXPECT_EQ(r.method(), "");
    EXPECT_EQ(r.uri(), "");
    EXPECT_TRUE(r.headers().empty());

    std::string just_fits = "GET / HTTP/1.1\r\nX-Pad: " + std::string(4095 - 27, 'a') + "\r\n\r\n";
    ASSERT_EQ(just_fits.size(), 4095u);
    HttpRequest ok;
    EXPECT_EQ(ok.feed(just_fits.data(), static_cast<int>(just_fits.size())), 1);
    EXPECT_EQ(ok.method(), "GET");
}

TEST(HttpRequest, BodyAnnouncedByContentLength)
{
    HttpRequest r;
    std::string head = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab";
    EXPECT_EQ(r.feed(head.data(), static_cast<int>(head.size())), 0);
    EXPECT_EQ(r.feed("cde", 3), 1);
    EXPECT_EQ(r.body(), "abcde");

    HttpRequest not_a_number;
    std::string h2 = "POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n";
    EXPECT_EQ(not_a_number.feed(h2.data(), static_cast<int>(h2.size())), 1);
    EXPECT_EQ(not_a_number.body(), "");
}

TEST(HttpRequest, ParseIntLooseReadsLikeAtoiWithoutOverflow)
{
    EXPECT_EQ(ParseIntLoose("12ab"), 12);
    EXPECT_EQ(ParseIntLoose("  -5"), -5);
    EXPECT_EQ(ParseIntLoose("abc"), 0);
    EXPECT_EQ(ParseIntLoose(""), 0);
    EXPECT_EQ(ParseIntLoose("99999999999"), INT_MAX);
    EXPECT_EQ(ParseIntLoose("-99999999999"), INT_MIN);
}

// The response text with the Date line cut out (and checked for its form).
std::string WithoutDate(const std::string& text)
{
    std::smatch m;
    static const std::regex date("Date: ([A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT)\r\n");
    EXPECT_TRUE(std::regex_search(text, m, date)) << text;
    return std::regex_replace(text, date, "Date: *\r\n");
}

TEST(HttpResponse, LayoutOfHeadAndBody)
{
    HttpResponse r;
    r.set_status("200 OK");
    r.set_header("Content-Type", "text/plain");
    r.set_body("hi");
    EXPECT_EQ(WithoutDate(r.to_text()), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nDate: *\r\nContent-Length: 2\r\n\r\nhi");

    HttpResponse sorted;
    sorted.set_header("b", "1");
    sorted.set_header("Z", "2");
    sorted.set_header("a", "3");
    sorted.set_header("Z", "4");  // replaces
    EXPECT_EQ(WithoutDate(sorted.to_text()), "HTTP/1.1 200 OK\r\nDate: *\r\nZ: 4\r\na: 3\r\nb: 1\r\n\r\n");
}

TEST(HttpResponse, DefaultHeadsOfBothPorts)
{
    HttpResponse command;
    SetDefaultResponseHead(command, true);
    EXPECT_EQ(WithoutDate(command.to_text()),
              "HTTP/1.1 200 OK\r\n"
              "Access-Control-Allow-Credentials: false\r\n"
              "Access-Control-Allow-Headers: content-type\r\n"
              "Access-Control-Allow-Methods: GET,POST\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Cache-Control: no-cache\r\n"
              "Connection: close\r\n"
              "Content-Type: application/json\r\n"
              "Date: *\r\n"
              "Server: VO_ZarodEvezezEziroz\r\n"
              "\r\n");
    HttpResponse frame;
    SetDefaultResponseHead(frame, false);
    EXPECT_EQ(WithoutDate(frame.to_text()),
              "HTTP/1.1 200 OK\r\n"
              "Access-Control-Allow-Credentials: false\r\n"
              "Access-Control-Allow-Headers: content-type\r\n"
              "Access-Control-Allow-Methods: GET,POST\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Cache-Control: no-cache\r\n"
              "Connection: close\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Date: *\r\n"
              "Server: VO_ZarodEvezezEziroz\r\n"
              "Transfer-Encoding: chunked\r\n"
              "\r\n");
}

TEST(HttpDate, EnglishNamesWhateverTheLocale)
{
    std::string d = HttpDate();
    EXPECT_TRUE(std::regex_match(d, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{2} "
                                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                               "\\d{4} \\d{2}:\\d{2}:\\d{2} GMT")))
        << d;
}

class SocketPair : public SocketPairTest {};

TEST_F(SocketPair, HeadReaderLeavesTheBodyInTheSocket)
{
    Send("POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(RequestHeadReader::Read(fds_[0]), "POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
    char rest[8] = {0};
    EXPECT_EQ(read(fds_[0], rest, sizeof(rest)), 4);
    EXPECT_STREQ(rest, "body");
}

TEST_F(SocketPair, HeadReaderFindsTheEndAcrossSends)
{
    Send("GET / HTTP/1.1\r\nA: b\r");
    std::string head;
    std::thread reader([&] { head = RequestHeadReader::Read(fds_[0]); });
    usleep(50 * 1000);
    Send("\n\r");
    usleep(50 * 1000);
    Send("\nafter");
    reader.join();
    EXPECT_EQ(head, "GET / HTTP/1.1\r\nA: b\r\n\r\n");
}

TEST_F(SocketPair, HeadReaderStopsAtTheLimitAndAtClose)
{
    Send(std::string(20000, 'a'));
    EXPECT_EQ(RequestHeadReader::Read(fds_[0]).size(), static_cast<size_t>(RequestHeadReader::kHeadLimit));

    SocketPair::TearDown();
    SocketPair::SetUp();
    Send("GET / HT");
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_EQ(RequestHeadReader::Read(fds_[0]), "GET / HT");
}

}  // namespace
