// One request and its answer on a connection, the same road for the command port, the frame
// port and the streamed replies: the head read within its bounds, the refusals (400 and 431 for
// a head that cannot be served, 403 for a page the access policy does not trust), the port's
// default head with its CORS grant, and the writing of whole answers, heads of chunked bodies
// and their chunks, each send bounded by the stall limit.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "HttpMessage.h"

class AccessPolicy;

// Writes the answer on one connection; one sender at a time.
class HttpWriter
{
public:
    enum
    {
        kSendStallMs = 5000,   // a send fails after this long without progress
        kLingerMs = 1000,      // how long what the page still sends is read after a whole answer
        kMaxChunkBuffers = 8,  // buffers of one chunk (a header and a picture's three planes fit)
    };

    explicit HttpWriter(int fd) : fd_(fd) {}
    int fd() const { return fd_; }

    // Sends a whole answer and lets the page read all of it: the connection is closed for
    // writing first and what the page still sends (a pipelined second request) is read and
    // dropped for a moment, so the close does not turn into a reset that would discard it.
    bool send_answer(const std::string& text);
    // The same for `response` (which says Connection: close).
    bool send_answer(HttpResponse& response);

    // The head of a chunked body.
    bool send_head(HttpResponse& head);

    // One chunk of the buffers in one gathered write: the size line (lower-case hexadecimal),
    // the buffers and CR LF. Buffers of no bytes send nothing (an empty chunk would end the
    // body); more than kMaxChunkBuffers send nothing and fail.
    bool send_chunk(const struct iovec* buffers, int count);
    // One chunk of `header` followed by `count` buffers (a picture's planes, where they are).
    bool send_chunk(const void* header, size_t header_bytes, const struct iovec* buffers, int count);

    // Sends of a chunk what the connection takes without waiting. What it does not take is
    // kept, in order, for send_rest; no chunk is tried while a rest waits.
    enum TryResult
    {
        kSentWhole,
        kRestKept,
        kSendFailed,
    };
    TryResult try_send_chunk(const struct iovec* buffers, int count);
    bool has_rest() const { return !rest_.empty(); }
    // Sends the rest a tried chunk left (nothing when there is none).
    bool send_rest();

    // The zero-length chunk that ends a chunked body.
    bool send_last_chunk();

private:
    int fd_;
    std::string rest_;
};

// The server side of one request on a connection of either port.
class HttpExchange : public HttpWriter
{
public:
    enum Port
    {
        kCommandPort,
        kFramePort,
    };

    // `policy` decides which pages may make requests (none is checked without one).
    HttpExchange(int fd, Port port, const AccessPolicy* policy) : HttpWriter(fd), port_(port), policy_(policy) {}

    // Reads the head and parses it. False when it cannot be served: the 400 or 431 answer went
    // out, and the connection is done.
    bool read_head();

    // Starts the answer with the port's default head. False when the page is not trusted: the
    // 403 went out and nothing may run. Otherwise the answer carries the CORS grant, for a
    // preflight with the private-network grant.
    bool admit(bool preflight = false);

    const std::string& head() const { return head_; }
    const HttpRequest& request() const { return request_; }
    // The answer as read_head and admit started it.
    HttpResponse& response() { return response_; }

private:
    Port port_;
    const AccessPolicy* policy_;
    std::string head_;
    HttpRequest request_;
    HttpResponse response_;
};
