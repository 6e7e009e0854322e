#include "SocketIo.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include <ace/ACE.h>
#include <ace/Time_Value.h>

namespace sockio {

int64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// Waits for `events`; true when the socket is ready before the time-out.
bool WaitFor(int fd, short events, int timeout_ms)
{
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    for (;;)
    {
        // poll takes a negative time-out as no limit, so a wait that has already run out becomes
        // 0, a look without waiting.
        int rc = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

ssize_t SendNow(int fd, const struct iovec* iov, int count)
{
    struct msghdr msg = {};
    msg.msg_iov = const_cast<struct iovec*>(iov);
    msg.msg_iovlen = static_cast<size_t>(count);
    for (;;)
    {
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

ssize_t RecvSome(int fd, void* buf, size_t len, int timeout_ms, bool peek)
{
    int flags = MSG_DONTWAIT | (peek ? MSG_PEEK : 0);
    for (;;)
    {
        ssize_t n = ::recv(fd, buf, len, flags);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (!WaitFor(fd, POLLIN, timeout_ms))
            return -1;
        // Ready (data, close or error): the next recv tells which; wait no more.
        n = ::recv(fd, buf, len, flags);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return -1;
    }
}

size_t RecvExact(int fd, void* buf, size_t len, int wait_ms, int64_t deadline_ms)
{
    char* p = static_cast<char*>(buf);
    size_t got = 0;
    while (got < len)
    {
        int64_t left = deadline_ms - NowMs();
        if (left <= 0)
            break;
        // The smaller limit wins: with 300 ms left and a wait_ms of 5000 the wait is 300. The cast
        // loses nothing, since left is below an int here.
        int wait = left < wait_ms ? static_cast<int>(left) : wait_ms;
        ssize_t n = RecvSome(fd, p + got, len - got, wait);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

namespace {

// Drops the first `bytes` of the buffers from `parts[*first..]`.
void Advance(std::vector<struct iovec>& parts, size_t* first, size_t bytes)
{
    while (bytes > 0 && *first < parts.size())
    {
        struct iovec& v = parts[*first];
        const size_t take = bytes < v.iov_len ? bytes : v.iov_len;
        v.iov_base = static_cast<char*>(v.iov_base) + take;
        v.iov_len -= take;
        bytes -= take;
        if (v.iov_len == 0)
            ++*first;
    }
}

}  // namespace

bool SendAll(int fd, const struct iovec* iov, int count, int stall_ms)
{
    // ACE's sendv_n waits at most its time-out for room each time the connection is full: the
    // stall limit. It moves through the iovecs it is given, so it gets a copy of what is left.
    const int stall = stall_ms < 0 ? 0 : stall_ms;
    const ACE_Time_Value limit(stall / 1000, (stall % 1000) * 1000);
    std::vector<struct iovec> parts(iov, iov + count);
    size_t first = 0;
    for (;;)
    {
        std::vector<struct iovec> rest(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end());
        size_t sent = 0;
        if (ACE::sendv_n(fd, rest.data(), static_cast<int>(rest.size()), &limit, &sent) >= 0)
            return true;
        if (errno != EINTR)
            return false;
        Advance(parts, &first, sent);
    }
}

bool SendAll(int fd, const void* data, size_t len, int stall_ms)
{
    struct iovec v;
    v.iov_base = const_cast<void*>(data);
    v.iov_len = len;
    return SendAll(fd, &v, 1, stall_ms);
}

bool PeerGone(int fd)
{
    struct pollfd p;
    p.fd = fd;
    p.events = POLLRDHUP;
    p.revents = 0;
    if (::poll(&p, 1, 0) <= 0)
        return false;
    // POLLHUP, POLLERR and POLLNVAL are reported unasked; POLLRDHUP had to be requested, and with
    // it a peer that shut only its sending side counts as gone.
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int LocalPort(int fd)
{
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<struct sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<struct sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

void LingeringClose(int fd, int linger_ms)
{
    if (::shutdown(fd, SHUT_WR) != 0)
        return;
    const int64_t deadline = NowMs() + linger_ms;
    char buf[4096];
    size_t dropped = 0;
    while (dropped < 65536)
    {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return;
        ssize_t n = RecvSome(fd, buf, sizeof(buf), static_cast<int>(left));
        if (n <= 0)
            return;
        dropped += static_cast<size_t>(n);
    }
}

}  // namespace sockio
