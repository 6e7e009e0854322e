#include "RtspTcpTransport.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Utils/TimeEventEx.h"

namespace {

const size_t kReadChunk = 64 * 1024;

uint64_t DeadlineIn(int timeout_ms)
{
    return MonotonicMs() + static_cast<uint64_t>(timeout_ms > 0 ? timeout_ms : 0);
}

}  // namespace

RtspTcpTransport::~RtspTcpTransport()
{
    disconnect();
}

void RtspTcpTransport::disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RtspTcpTransport::connect(const RtspAddress& address, int timeout_ms, std::string* error)
{
    disconnect();
    const uint64_t deadline_ms = DeadlineIn(timeout_ms);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found)
    {
        *error = "cannot resolve the host: " + std::string(gai_strerror(rc));
        return false;
    }
    std::string last = "no address";
    for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next)
    {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS)
        {
            last = std::strerror(errno);
            ::close(fd);
            continue;
        }
        bool connected = false;
        for (;;)
        {
            if (stop_)
                break;
            const int wait = RtspSlotMs(MonotonicMs(), deadline_ms);
            if (wait == 0)
            {
                last = "connection timed out";
                break;
            }
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, wait) > 0)
            {
                int so_error = 0;
                socklen_t len = sizeof(so_error);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
                connected = so_error == 0;
                if (!connected)
                    last = std::strerror(so_error);
                break;
            }
        }
        if (!connected)
        {
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fd_ = fd;
    }
    freeaddrinfo(found);
    if (fd_ < 0)
    {
        *error = stop_ ? "stopped" : "cannot connect: " + last;
        return false;
    }
    return true;
}

bool RtspTcpTransport::send(const std::string& bytes, int timeout_ms, std::string* error)
{
    const uint64_t deadline_ms = DeadlineIn(timeout_ms);
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            *error = std::string("send failed: ") + std::strerror(errno);
            return false;
        }
        if (stop_ || RtspSlotMs(MonotonicMs(), deadline_ms) == 0)
        {
            *error = stop_ ? "stopped" : "send timed out";
            return false;
        }
        pollfd p = {fd_, POLLOUT, 0};
        ::poll(&p, 1, RtspSlotMs(MonotonicMs(), deadline_ms));
    }
    return true;
}

bool RtspTcpTransport::receive(int wait_ms, RtspInput* input, std::string* error)
{
    pollfd p = {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready <= 0)
        return true;
    uint8_t chunk[kReadChunk];
    const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (n > 0)
    {
        input->append(chunk, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    *error = n == 0 ? "the server closed the connection" : std::string("receive failed: ") + std::strerror(errno);
    return false;
}
