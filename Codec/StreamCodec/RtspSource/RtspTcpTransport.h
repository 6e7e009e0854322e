// RTSP over one TCP connection, the media interleaved on it: the transport RtspSource uses.
// Every wait is bounded by its time-out and gives way to the stop flag within 100 ms.
#pragma once

#include <atomic>

#include "RtspTransport.h"

class RtspTcpTransport : public RtspTransport
{
public:
    explicit RtspTcpTransport(const std::atomic<bool>& stop) : stop_(stop) {}
    ~RtspTcpTransport() override;
    RtspTcpTransport(const RtspTcpTransport&) = delete;
    RtspTcpTransport& operator=(const RtspTcpTransport&) = delete;

    bool connect(const RtspAddress& address, int timeout_ms, std::string* error) override;
    bool send(const std::string& bytes, int timeout_ms, std::string* error) override;
    bool receive(int wait_ms, RtspInput* input, std::string* error) override;
    void disconnect() override;
    bool connected() const override { return fd_ >= 0; }

private:
    const std::atomic<bool>& stop_;
    int fd_ = -1;
};
