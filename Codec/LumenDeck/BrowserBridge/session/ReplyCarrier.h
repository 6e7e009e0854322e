// What a command handler answers through. JSON commands leave their reply text here (the
// reply scope writes it); a handler that needs its own reply (a streamed body) makes it on
// request(), and the command port then sends that reply on the page's connection instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

    // What sends a streamed body for the command port; flush() sends what the handler wrote,
    // on the handler's thread, when that can be done without waiting (true), else false.
    class BodyFlusher
    {
    public:
        virtual ~BodyFlusher() {}
        virtual bool flush() = 0;
    };
    void set_body_flusher(std::shared_ptr<BodyFlusher> flusher)
    {
        std::lock_guard<std::mutex> lock(body_mutex_);
        flusher_ = std::move(flusher);
    }

    // A streaming handler calls this after each write to (and the close of) its reply's body,
    // so the command port sends it at once; without it the port looks every 250 ms.
    void body_written()
    {
        std::shared_ptr<BodyFlusher> flusher;
        {
            std::lock_guard<std::mutex> lock(body_mutex_);
            flusher = flusher_;
        }
        if (flusher && flusher->flush())
            return;
        {
            std::lock_guard<std::mutex> lock(body_mutex_);
            ++body_writes_;
        }
        body_wake_.notify_one();
    }
    // The count of body_written calls so far.
    uint64_t body_writes() const
    {
        std::lock_guard<std::mutex> lock(body_mutex_);
        return body_writes_;
    }
    // Waits at most `timeout_ms` for the count to pass `seen`; true when it did.
    bool wait_body(uint64_t seen, int timeout_ms) const
    {
        std::unique_lock<std::mutex> lock(body_mutex_);
        return body_wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return body_writes_ != seen; });
    }

private:
    web::http::http_request request_;
    std::function<void(ReplyCarrier&)> on_first_use_;
    std::string reply_text_;
    pplx::task_completion_event<void> reply_done_;
    mutable std::mutex body_mutex_;
    mutable std::condition_variable body_wake_;
    uint64_t body_writes_ = 0;
    std::shared_ptr<BodyFlusher> flusher_;
};
