// The exchange both ports and the streamed replies share, over socket pairs: its refusals and
// CORS grant, the chunk framing of a header and several buffers in one gathered write, and the
// bounded sends under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "AccessPolicy.h"
#include "HttpExchange.h"
#include "SocketTestSupport.h"

namespace {

class Exchange : public SocketPairTest
{
protected:
    // What the side under test sent, once it has closed its writing side.
    std::string Sent()
    {
        shutdown(fds_[0], SHUT_WR);
        return ReadUntilClosed(fds_[1], 2000);
    }
    static struct iovec Part(const std::string& s) { return {const_cast<char*>(s.data()), s.size()}; }
};

TEST_F(Exchange, RefusedHeadsAndPagesAreAnsweredBeforeAnythingRuns)
{
    const AccessPolicy policy({3080}, "", "");
    const struct
    {
        const char* name;
        HttpExchange::Port port;
        std::string request;
        bool head_served;
        bool admitted;
        std::string reply_start;  // "" when nothing may have been sent
    } cases[] = {
        {"no request line", HttpExchange::kCommandPort, "GARBAGE\r\n\r\n", false, false,
         "HTTP/1.1 400 Bad Request\r\n"},
        {"oversized", HttpExchange::kFramePort, "GET / HTTP/1.1\r\nX: " + std::string(4100, 'a') + "\r\n\r\n", false,
         false, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"foreign origin", HttpExchange::kCommandPort, "POST /x HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", true,
         false, "HTTP/1.1 403 Forbidden\r\n"},
        {"foreign host", HttpExchange::kFramePort, "GET /x HTTP/1.1\r\nHost: evil.example\r\n\r\n", true, false,
         "HTTP/1.1 403 Forbidden\r\n"},
        {"own page", HttpExchange::kCommandPort, "OPTIONS /x HTTP/1.1\r\nOrigin: http://127.0.0.1:3080\r\n\r\n", true,
         true, ""},
        {"program", HttpExchange::kFramePort, "GET /x HTTP/1.1\r\n\r\n", true, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Send(c.request);
        shutdown(fds_[1], SHUT_WR);  // so the close after an answer need not wait for the page
        HttpExchange exchange(fds_[0], c.port, &policy);
        const bool served = exchange.read_head();
        EXPECT_EQ(served, c.head_served);
        EXPECT_EQ(served && exchange.admit(exchange.request().method() == "OPTIONS"), c.admitted);
        const std::string sent = Sent();
        EXPECT_EQ(sent.substr(0, c.reply_start.size()), c.reply_start);
        if (!c.admitted)
        {
            EXPECT_NE(sent.find("\r\nConnection: close\r\n"), std::string::npos) << sent;
            EXPECT_NE(sent.find("\r\nContent-Length: 0\r\n"), std::string::npos) << sent;
            EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");  // no body
            continue;
        }
        EXPECT_EQ(sent, "");
        const std::string head = exchange.response().to_text();
        if (c.port == HttpExchange::kCommandPort)
        {
            EXPECT_NE(head.find("\r\nAccess-Control-Allow-Origin: http://127.0.0.1:3080\r\n"), std::string::npos);
            EXPECT_NE(head.find("\r\nAccess-Control-Allow-Private-Network: true\r\n"), std::string::npos);
            EXPECT_NE(head.find("\r\nVary: Origin\r\n"), std::string::npos);
        }
        else
        {
            EXPECT_NE(head.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
            EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
        }
    }
}

TEST_F(Exchange, AChunkIsTheSizeLineTheHeaderThePlanesAndCrLf)
{
    // A 4 x 4 I420 picture behind a 1024-byte header: 1048 bytes, 0x418.
    const std::string header(1024, 'h'), y(16, 'y'), u(4, 'u'), v(4, 'v');
    const struct iovec planes[] = {Part(y), Part(u), Part(v)};
    HttpWriter writer(fds_[0]);
    EXPECT_TRUE(writer.send_chunk(header.data(), header.size(), planes, 3));
    EXPECT_TRUE(writer.send_chunk(header.data(), header.size(), nullptr, 0));
    const std::string tail(4096 - 10, 't');
    const struct iovec one = Part(tail);
    EXPECT_TRUE(writer.send_chunk("0123456789", 10, &one, 1));
    // No bytes: no chunk, which would end the body; too many buffers: nothing at all.
    EXPECT_TRUE(writer.send_chunk(nullptr, 0));
    const struct iovec many[HttpWriter::kMaxChunkBuffers + 1] = {};
    EXPECT_FALSE(writer.send_chunk(many, HttpWriter::kMaxChunkBuffers + 1));
    EXPECT_FALSE(writer.send_chunk(header.data(), header.size(), many, HttpWriter::kMaxChunkBuffers));
    EXPECT_TRUE(writer.send_last_chunk());
    EXPECT_EQ(Sent(), "418\r\n" + header + y + u + v + "\r\n" + "400\r\n" + header + "\r\n" + "1000\r\n0123456789" +
                          tail + "\r\n" + "0\r\n\r\n");
}

TEST_F(Exchange, LargeChunksGoOutWholeThroughASmallSendBuffer)
{
    int small = 4096;
    ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    const std::string header(1024, 'h'), y(1 << 20, 'y'), u(1 << 18, 'u'), v(1 << 18, 'v');
    const struct iovec planes[] = {Part(y), Part(u), Part(v)};
    std::string got;
    std::thread page([&] { got = ReadUntilClosed(fds_[1], 3000); });
    HttpWriter writer(fds_[0]);
    EXPECT_TRUE(writer.send_chunk(header.data(), header.size(), planes, 3));
    shutdown(fds_[0], SHUT_WR);
    page.join();
    EXPECT_EQ(got.size(), 8 + header.size() + y.size() + u.size() + v.size() + 2);
    EXPECT_TRUE(got == "180400\r\n" + header + y + u + v + "\r\n") << got.substr(0, 16);
}

TEST_F(Exchange, ATriedChunkKeepsWhatDidNotGoOutInOrder)
{
    int small = 4096;
    ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    const std::string a(100000, 'a'), b(10, 'b');
    const struct iovec first = Part(a), second = Part(b);
    HttpWriter writer(fds_[0]);
    EXPECT_EQ(writer.try_send_chunk(&first, 1), HttpWriter::kRestKept);
    EXPECT_TRUE(writer.has_rest());
    EXPECT_EQ(writer.try_send_chunk(&second, 1), HttpWriter::kRestKept);  // queued behind the rest
    std::string got;
    std::thread page([&] { got = ReadUntilClosed(fds_[1], 3000); });
    EXPECT_TRUE(writer.send_last_chunk());  // sends the rest first
    EXPECT_FALSE(writer.has_rest());
    shutdown(fds_[0], SHUT_WR);
    page.join();
    EXPECT_TRUE(got == "186a0\r\n" + a + "\r\na\r\n" + b + "\r\n0\r\n\r\n") << got.size();
}

// As the service runs it: SIGPIPE ignored for the process (Cx_BrowserBridge::run), a send to a
// page that left fails and the process goes on.
TEST_F(Exchange, SendsToAPageThatLeftFail)
{
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
    close(fds_[1]);
    fds_[1] = -1;
    const std::string data(100000, 'x');
    EXPECT_FALSE(sockio::SendAll(fds_[0], data.data(), data.size(), 1000));
    HttpWriter writer(fds_[0]);
    EXPECT_FALSE(writer.send_last_chunk());
    sigaction(SIGPIPE, &saved, nullptr);
}

TEST_F(Exchange, ASendToAPageThatDoesNotReadEndsAfterTheStall)
{
    const std::string data(4 << 20, 'x');
    const int64_t start = sockio::NowMs();
    EXPECT_FALSE(sockio::SendAll(fds_[0], data.data(), data.size(), 200));
    EXPECT_GE(sockio::NowMs() - start, 200);
}

}  // namespace
