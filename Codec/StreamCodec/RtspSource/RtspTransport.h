// What carries one RTSP session: its requests out, the server's replies and interleaved media
// in. RtspSession speaks the protocol over it and never sees a socket, so a test can script a
// server in memory and another transport is a class of its own.
#pragma once

#include <cstdint>
#include <string>

#include "RtspAddress.h"
#include "RtspInput.h"

// The longest single wait of a session or its transport: a stop is seen within this.
const int kRtspSlotMs = 100;

// What is left at `now_ms` until `deadline_ms`, at most one slot; 0 once it has passed.
inline int RtspSlotMs(uint64_t now_ms, uint64_t deadline_ms)
{
    if (now_ms >= deadline_ms)
        return 0;
    const uint64_t left = deadline_ms - now_ms;
    return left > static_cast<uint64_t>(kRtspSlotMs) ? kRtspSlotMs : static_cast<int>(left);
}

class RtspTransport
{
public:
    virtual ~RtspTransport() = default;

    // Connects to `address`'s host and port within `timeout_ms`. False with `error` (no
    // secrets in it).
    virtual bool connect(const RtspAddress& address, int timeout_ms, std::string* error) = 0;
    // Sends all of `bytes` within `timeout_ms`.
    virtual bool send(const std::string& bytes, int timeout_ms, std::string* error) = 0;
    // Waits up to `wait_ms` for bytes and appends what one read brings to `input`; true also
    // when none came. False when the connection has ended (`error` says how).
    virtual bool receive(int wait_ms, RtspInput* input, std::string* error) = 0;
    // Drops the connection, if any.
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
};
