// A reply that a handler makes on its carrier's request object goes out on the connection
// as a chunked stream while the handler runs, and the handler learns when the page left.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <cpprest/producerconsumerstream.h>

#include "SocketIo.h"
#include "SocketTestSupport.h"
#include "StreamedReply.h"

namespace {

using concurrency::streams::producer_consumer_buffer;

class Pair : public SocketPairTest
{
protected:
    // The handler's own reply: 200 with a video/x-flv body read from `buffer` as it fills.
    static void ReplyFrom(ReplyCarrier& carrier, producer_consumer_buffer<uint8_t>& buffer)
    {
        web::http::http_response response(web::http::status_codes::OK);
        response.set_body(concurrency::streams::istream(buffer), "video/x-flv");
        carrier.request().reply(response);
    }
};

TEST_F(Pair, HandlerReplyIsStreamedAndEndsWithTheWriteSide)
{
    ReplyCarrier carrier;
    StreamedReply streamed(fds_[0], carrier);
    producer_consumer_buffer<uint8_t> buffer(512);
    ReplyFrom(carrier, buffer);
    std::string text;
    std::thread reader([&] { text = ReadUntilClosed(fds_[1], 3000); });
    for (const std::string piece : {"hello ", "streamed ", "world"})
    {
        buffer.putn_nocopy(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()).wait();
        buffer.sync().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    buffer.close(std::ios_base::out).wait();
    EXPECT_TRUE(streamed.finish());
    EXPECT_TRUE(carrier.reply_done().is_done());
    close(fds_[0]);
    fds_[0] = socket(AF_UNIX, SOCK_STREAM, 0);
    reader.join();

    size_t end = text.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << text;
    std::string head = text.substr(0, end + 4);
    EXPECT_EQ(head.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << head;
    EXPECT_NE(head.find("\r\nContent-Type: video/x-flv\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(Dechunk(text.substr(end + 4)), "hello streamed world");
}

TEST_F(Pair, NoReplyOfItsOwnLeavesTheConnectionToTheCommandPort)
{
    ReplyCarrier carrier;
    StreamedReply streamed(fds_[0], carrier);
    carrier.set_reply_text("{}");
    EXPECT_FALSE(streamed.finish());
    char c;
    EXPECT_EQ(recv(fds_[1], &c, 1, MSG_DONTWAIT), -1);  // nothing was written
}

TEST_F(Pair, APageThatLeavesCompletesTheReply)
{
    ReplyCarrier carrier;
    StreamedReply streamed(fds_[0], carrier);
    producer_consumer_buffer<uint8_t> buffer(512);
    ReplyFrom(carrier, buffer);
    // The page reads the head and goes; the handler produces nothing meanwhile.
    char head[512];
    EXPECT_GT(sockio::RecvSome(fds_[1], head, sizeof(head), 3000), 0);
    close(fds_[1]);
    fds_[1] = -1;
    auto done = carrier.reply_done();
    for (int i = 0; i < 300 && !done.is_done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.is_done());
    buffer.close(std::ios_base::out).wait();
    EXPECT_TRUE(streamed.finish());
}

// A handler that says when it wrote has its pieces sent on its own thread while the
// connection takes them, and by the pump once it is full: every byte arrives once, in order,
// also when the page reads only later and a piece was half sent.
TEST_F(Pair, PiecesSentOnTheWritersThreadKeepTheirOrderWhenTheConnectionFills)
{
    int small = 4096;
    ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    ReplyCarrier carrier;
    StreamedReply streamed(fds_[0], carrier);
    producer_consumer_buffer<uint8_t> buffer(512);
    ReplyFrom(carrier, buffer);
    // The head goes out first; then pieces of 1000 bytes, each a different byte value.
    char head[4096];
    ASSERT_GT(sockio::RecvSome(fds_[1], head, sizeof(head), 3000), 0);
    std::string expected;
    for (int i = 0; i < 400; ++i)
    {
        std::string piece(1000, static_cast<char>('a' + i % 26));
        buffer.putn_nocopy(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()).wait();
        carrier.body_written();
        expected += piece;
    }
    buffer.close(std::ios_base::out).wait();
    carrier.body_written();
    // Only now does the page read.
    std::string text;
    std::thread reader([&] { text = ReadUntilClosed(fds_[1], 3000); });
    EXPECT_TRUE(streamed.finish());
    close(fds_[0]);
    fds_[0] = socket(AF_UNIX, SOCK_STREAM, 0);
    reader.join();
    EXPECT_EQ(Dechunk(text), expected);
}
}  // namespace
