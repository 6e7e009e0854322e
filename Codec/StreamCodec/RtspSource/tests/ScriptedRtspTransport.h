// An RTSP server scripted in memory, for driving RtspSession with bytes: each request the
// session sends takes the next answer of the script, and pushed bytes are on the wire at once.
// A wait that finds nothing moves the test's clock on by the wait, as a real one would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "RtspTransport.h"

class ScriptedRtspTransport : public RtspTransport
{
public:
    // `clock_ms`, when given, is the clock the session under test reads.
    explicit ScriptedRtspTransport(uint64_t* clock_ms = nullptr) : clock_ms_(clock_ms) {}

    // What the server sends after the next request that has no answer yet; with `hang_up`
    // it closes the connection once that has been read.
    void answer(const std::string& bytes, bool hang_up = false);
    // Bytes on the wire now, whatever was asked (before the first connection: on it).
    void push(const std::string& bytes);
    // The server closes the connection once what is on the wire has been read (before the
    // first connection: that one).
    void hang_up() { closing_ = true; }
    // One read brings at most this many bytes (default: all there is).
    void set_read_size(size_t bytes) { read_size_ = bytes; }
    // Connections fail with this error from now on (empty: they succeed).
    void refuse_connections(const std::string& error) { refusal_ = error; }

    struct Request
    {
        std::string text;
        uint64_t at_ms;  // the clock when it was sent
    };
    const std::vector<Request>& requests() const { return requests_; }
    // The first word of each request, and "host:port" of each connection.
    std::vector<std::string> methods() const;
    const std::vector<std::string>& connections() const { return connections_; }
    size_t unread() const { return wire_.size(); }
    size_t unanswered() const { return answers_.size(); }

    bool connect(const RtspAddress& address, int timeout_ms, std::string* error) override;
    bool send(const std::string& bytes, int timeout_ms, std::string* error) override;
    bool receive(int wait_ms, RtspInput* input, std::string* error) override;
    void disconnect() override;
    bool connected() const override { return connected_; }

private:
    struct Answer
    {
        std::string bytes;
        bool hang_up;
    };

    uint64_t* clock_ms_;
    std::deque<Answer> answers_;
    std::string wire_;  // sent by the server, not read yet
    bool closing_ = false;
    bool connected_ = false;
    size_t read_size_ = 0;
    std::string refusal_;
    std::vector<Request> requests_;
    std::vector<std::string> connections_;
};
