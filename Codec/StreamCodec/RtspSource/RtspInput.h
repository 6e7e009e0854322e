// What arrives on an RTSP connection, taken apart as it comes: text messages (the server's
// replies and the rare request of its own) and interleaved media frames ("$", channel, 16-bit
// length, data). Bounded: a message head or body beyond 64 KiB is an error, never a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RtspMessage
{
    bool response = false;
    int status = 0;  // of a response
    std::string start_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive), or null.
    const std::string* header(const char* name) const;
    // Every header of that name, in order.
    std::vector<std::string> headers_named(const char* name) const;
    int cseq() const;  // -1 without a usable CSeq
};

class RtspInput
{
public:
    static const size_t kMaxHeadBytes = 64 * 1024;
    static const size_t kMaxBodyBytes = 64 * 1024;

    enum Item
    {
        kNeedMore,
        kMessage,
        kFrame,
        kError,
    };

    void append(const uint8_t* data, size_t size);

    // One thing taken off the connection.
    struct Taken
    {
        Item kind = kNeedMore;
        RtspMessage message;               // kMessage
        int channel = -1;                  // kFrame
        const uint8_t* payload = nullptr;  // kFrame: valid until the next append
        size_t size = 0;
    };

    // Takes the next complete item. kError: the connection cannot be read on; error() says why.
    Taken take();

    const std::string& error() const { return error_; }
    size_t skipped_bytes() const { return skipped_; }
    size_t buffered() const { return buffer_.size() - begin_; }

private:
    Item next(RtspMessage* message, int* channel, const uint8_t** payload, size_t* payload_size);
    Item take_message(RtspMessage* message);
    void consume(size_t n);

    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;  // first unread byte
    size_t skipped_ = 0;
    size_t head_searched_ = 0;  // how far the unfinished head has been searched for its end
    std::string error_;
};
