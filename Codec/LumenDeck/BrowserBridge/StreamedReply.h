// Puts a reply that a command handler made on its ReplyCarrier's request object onto the
// page's connection, while the handler is still running (a streamed body is produced by
// the handler's own loop). The head goes out as soon as the handler replies; the body
// follows in chunked transfer coding until the handler closes its write side. What the
// handler wrote goes out as soon as it calls ReplyCarrier::body_written, else at the next
// look (every 250 ms).
#pragma once

#include <memory>
#include <string>

#include <cpprest/http_msg.h>

#include "session/ReplyCarrier.h"

class StreamedReply
{
public:
    // Watches `carrier` for a reply; `fd` is the page's connection. A non-empty
    // `allowed_origin` (a page the access policy let through) is what the head's
    // Access-Control-Allow-Origin names, whatever the handler put there.
    StreamedReply(int fd, ReplyCarrier& carrier, const std::string& allowed_origin = std::string());
    ~StreamedReply();

    StreamedReply(const StreamedReply&) = delete;
    StreamedReply& operator=(const StreamedReply&) = delete;

    // Called once the handler has returned: true when its own reply went out on the
    // connection (waits until it has), false when the handler made none, in which case
    // a reply made later is ignored.
    bool finish();

    struct State;

private:
    void watch(ReplyCarrier& carrier);

    std::shared_ptr<State> state_;
    ReplyCarrier& carrier_;
    bool watching_ = false;
    pplx::task<void> watch_;
};
