// Socket helpers of the in-process tests: reading what a peer sends up to its end, and a
// connected socket pair for a test case.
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
