// What a command handler answers through. JSON commands leave their reply text here (the
// reply scope writes it); a handler that needs its own reply (a streamed body) makes it on
// request(), and the command port then sends that reply on the page's connection instead.
#pragma once

#include <functional>
#include <string>

#include <cpprest/http_msg.h>

class ReplyCarrier
{
public:
    ReplyCarrier() : request_(web::http::methods::GET) {}

    ReplyCarrier(const ReplyCarrier&) = delete;
    ReplyCarrier& operator=(const ReplyCarrier&) = delete;

    // The request object to reply on. The first use tells the command port to watch it.
    web::http::http_request& request()
    {
        if (on_first_use_)
        {
            std::function<void(ReplyCarrier&)> watch;
            watch.swap(on_first_use_);
            watch(*this);
        }
        return request_;
    }

    // Set by the command port: called once, when a handler first asks for request().
    void on_request_use(std::function<void(ReplyCarrier&)> watch) { on_first_use_ = std::move(watch); }

    // The JSON reply, UTF-8; empty until a reply scope writes it.
    const std::string& reply_text() const { return reply_text_; }
    void set_reply_text(const std::string& text) { reply_text_ = text; }

    // Completes once a reply made on request() has gone out whole, or could not be sent
    // because the page went away. A streaming handler watches it to know when to stop.
    pplx::task<void> reply_done() const { return pplx::create_task(reply_done_); }
    void mark_reply_done() const { reply_done_.set(); }

private:
    web::http::http_request request_;
    std::function<void(ReplyCarrier&)> on_first_use_;
    std::string reply_text_;
    pplx::task_completion_event<void> reply_done_;
};
