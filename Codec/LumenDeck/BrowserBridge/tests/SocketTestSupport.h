// Socket helpers of the in-process tests: reading what a peer sends up to its end, the body
// of a chunked reply, and a connected socket pair for a test case.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SocketIo.h"

// All the peer sends until it closes, or until `timeout_ms` passes without data.
inline std::string ReadUntilClosed(int fd, int timeout_ms)
{
    std::string out;
    char buf[4096];
    for (;;)
    {
        ssize_t n = sockio::RecvSome(fd, buf, sizeof(buf), timeout_ms);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// The body of a chunked response, or "(bad)" when the framing is wrong.
inline std::string Dechunk(const std::string& body)
{
    std::string out;
    size_t pos = 0;
    for (;;)
    {
        size_t eol = body.find("\r\n", pos);
        if (eol == std::string::npos)
            return "(bad)";
        size_t n = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
        if (n == 0)
            return body.compare(eol, 4, "\r\n\r\n") == 0 && eol + 4 == body.size() ? out : "(bad)";
        out += body.substr(eol + 2, n);
        pos = eol + 2 + n;
        if (body.compare(pos, 2, "\r\n") != 0)
            return "(bad)";
        pos += 2;
    }
}

// A connected AF_UNIX stream pair: fds_[0] is the side under test, fds_[1] the page's. A
// case that closes fds_[1] itself sets it to -1.
class SocketPairTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override
    {
        close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    // Writes `s` whole from the page's side.
    void Send(const std::string& s) { ASSERT_EQ(write(fds_[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    int fds_[2] = {-1, -1};
};
