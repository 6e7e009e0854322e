// The connection server: every connection served on its own thread, and neither a failing
// handler, a failed accept nor a flood of connections ends it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <ace/SOCK_Stream.h>

#include "SocketIo.h"
#include "SocketTestSupport.h"
#include "Thread_Per_Connection_Server.h"

namespace {

int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int Connect(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// Answers "ok"; "throw" makes it raise instead; "hold" waits until released.
class TestParser : public ISession_Cmd_Parser
{
public:
    int handle(ACE_SOCK_Stream* stream) override
    {
        char c = 0;
        sockio::RecvSome(stream->get_handle(), &c, 1, 2000);
        if (c == 't')
            throw std::runtime_error("handler failed on purpose");
        if (c == 'h')
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sockio::SendAll(stream->get_handle(), "ok", 2, 2000);
        return 0;
    }
    std::atomic<bool> released{false};
};

// Starts a server on a free port and waits until it listens.
int StartServer(Thread_Per_Connection_Server*& server, ISession_Cmd_Parser* parser, int max_connections = 0)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        int port = FreePort();
        server = new Thread_Per_Connection_Server(port, parser, "127.0.0.1", max_connections);
        server->open();
        for (int i = 0; i < 200; ++i)
        {
            int s = Connect(port);
            if (s >= 0)
            {
                // A full exchange, so the probe is accepted and served before going on.
                send(s, "x", 1, MSG_NOSIGNAL);
                ReadUntilClosed(s, 5000);
                close(s);
                for (int j = 0; j < 400 && server->live_connections() > 0; ++j)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return port;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return -1;
}

std::string Ask(int port, char what)
{
    int s = Connect(port);
    if (s < 0)
        return "(no connection)";
    send(s, &what, 1, MSG_NOSIGNAL);
    std::string reply = ReadUntilClosed(s, 5000);
    close(s);
    return reply;
}

TEST(ConnectionServer, AHandlerThatThrowsEndsOnlyItsConnection)
{
    static TestParser parser;
    Thread_Per_Connection_Server* server = nullptr;  // lives until the test program ends
    int port = StartServer(server, &parser);
    ASSERT_GT(port, 0);
    EXPECT_EQ(Ask(port, 'x'), "ok");
    EXPECT_EQ(Ask(port, 't'), "");  // closed without an answer
    EXPECT_EQ(Ask(port, 'x'), "ok");
    for (int i = 0; i < 200 && server->live_connections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server->live_connections(), 0);
}

TEST(ConnectionServer, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    static TestParser parser;
    Thread_Per_Connection_Server* server = nullptr;
    int port = StartServer(server, &parser, 3);
    ASSERT_GT(port, 0);
    int held[3];
    for (int& s : held)
    {
        s = Connect(port);
        send(s, "h", 1, MSG_NOSIGNAL);
    }
    for (int i = 0; i < 400 && server->live_connections() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server->live_connections(), 3);
    EXPECT_EQ(Ask(port, 'x'), "");
    parser.released = true;
    for (int s : held)
    {
        EXPECT_EQ(ReadUntilClosed(s, 5000), "ok");
        close(s);
    }
    for (int i = 0; i < 400 && server->live_connections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Ask(port, 'x'), "ok");
}

TEST(ConnectionServer, APortInUseEndsOnlyThatServersThread)
{
    static TestParser parser;
    Thread_Per_Connection_Server* first = nullptr;
    int port = StartServer(first, &parser);
    ASSERT_GT(port, 0);
    Thread_Per_Connection_Server second(port, &parser);
    second.open();
    EXPECT_EQ(second.wait(), 0);  // its thread ended after the failed listen
    EXPECT_EQ(Ask(port, 'x'), "ok");
}

// Out of descriptors: accepts fail with EMFILE until descriptors are free again; then the
// waiting connection is served. Runs in a child process of its own (the limit is
// process-wide).
void RunOutOfDescriptors()
{
    static TestParser parser;
    Thread_Per_Connection_Server* server = nullptr;
    int port = StartServer(server, &parser);
    if (port <= 0)
        _exit(10);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int first = socket(AF_INET, SOCK_STREAM, 0);
    int second = socket(AF_INET, SOCK_STREAM, 0);

    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            highest = fd;
    struct rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest + 1);
    setrlimit(RLIMIT_NOFILE, &low);
    // Take every free descriptor below the limit too.
    while (open("/dev/null", O_RDONLY) >= 0)
    {
    }
    // The accept already waiting holds a descriptor of its own: the first connection takes
    // it and stays open, so the next accept finds none.
    if (connect(first, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        _exit(11);
    send(first, "h", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (connect(second, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        _exit(12);
    send(second, "x", 1, MSG_NOSIGNAL);
    // The connection waits in the backlog while accepts fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    char c;
    if (recv(second, &c, 1, MSG_DONTWAIT) != -1)
        _exit(13);
    setrlimit(RLIMIT_NOFILE, &old);
    std::string reply = ReadUntilClosed(second, 5000);
    parser.released = true;
    std::string held = ReadUntilClosed(first, 5000);
    _exit(reply == "ok" && held == "ok" ? 0 : 14);
}

TEST(ConnectionServerDeathTest, AcceptFailuresDoNotEndTheServer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOutOfDescriptors(), ::testing::ExitedWithCode(0), "acceptor \\(\\).accept");
}

}  // namespace
