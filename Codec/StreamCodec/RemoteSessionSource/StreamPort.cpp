#include "StreamPort.h"

#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

StreamPort* StreamPort::instance()
{
    // Never destroyed: adapters may allocate while the process is ending.
    static StreamPort* ports = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return new StreamPort(StartForTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec));
    }();
    return ports;
}

int StreamPort::StartForTimeOfDay(int hour, int minute, int second)
{
    return (hour * 3600 + minute * 60 + second) / 10 * 2 + 30000;
}

int StreamPort::next_port()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_port_;
}

bool StreamPort::ProbeFree(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Linux refuses a plain bind while connections of an ended child linger in TIME_WAIT on the
    // port; the child's Ice binds with SO_REUSEADDR, which still fails on a port someone
    // listens on. The probe asks the same question the child's bind will.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, SOMAXCONN) == 0;
    close(fd);
    return ok;
}

void StreamPort::step_locked()
{
    next_port_ += 2;
    if (next_port_ > kWrapAbove)
        next_port_ = kWrapTo;
    next_port_ += 2;
}

void StreamPort::skip(int candidates)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < candidates; ++i)
        step_locked();
}

int StreamPort::RaceSkip(int pid, int attempt)
{
    return 1 + (pid + kRaceSkipAttemptStep * attempt) % kRaceSkipSpread;
}

int StreamPort::allocate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kMaxTries; ++i)
    {
        step_locked();
        if (ProbeFree(next_port_))
            return next_port_;
    }
    return 0;
}

int StreamPort::allocate(int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        int port = allocate();
        if (port > 0)
            return port;
    }
    return 0;
}
