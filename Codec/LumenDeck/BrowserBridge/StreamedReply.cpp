#include "StreamedReply.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <ace/Log_Msg.h>

#include "HttpMessage.h"
#include "SocketIo.h"

namespace {

const int kSendStallMs = 5000;
const size_t kPieceSize = 64 * 1024;

std::string StatusText(const web::http::http_response& response)
{
    std::string reason = response.reason_phrase();
    if (reason.empty())
        reason = response.status_code() == web::http::status_codes::OK ? "OK" : "Unknown";
    return std::to_string(response.status_code()) + " " + reason;
}

}  // namespace

struct StreamedReply::State
{
    std::mutex mutex;
    bool started = false;
    bool closed = false;  // the handler returned without a reply of its own
    int fd = -1;
    const ReplyCarrier* carrier = nullptr;
    std::thread pump;

    void start(web::http::http_response response);
    void run(web::http::http_response response);
};

void StreamedReply::State::start(web::http::http_response response)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || started)
        return;
    started = true;
    pump = std::thread([this, response]() { run(response); });
}

void StreamedReply::State::run(web::http::http_response response)
{
    HttpResponse head;
    head.set_status(StatusText(response));
    for (const auto& h : response.headers())
    {
        if (h.first == "Content-Length" || h.first == "Transfer-Encoding")
            continue;  // the body's length is not known: chunked coding frames it
        head.set_header(h.first, h.second);
    }
    head.set_header("Connection", "close");
    head.set_header("Server", "VO_ZarodEvezezEziroz");
    head.set_header("Transfer-Encoding", "chunked");
    std::string text = head.to_text();
    bool ok = sockio::SendAll(fd, text.data(), text.size(), kSendStallMs);

    concurrency::streams::istream body = response.body();
    if (ok && body.is_valid())
    {
        // The buffer outlives this thread when the page leaves during a read.
        auto piece = std::make_shared<std::vector<uint8_t>>(kPieceSize);
        auto buffer = body.streambuf();
        for (;;)
        {
            auto got = std::make_shared<std::promise<size_t>>();
            std::future<size_t> ready = got->get_future();
            buffer.getn(piece->data(), piece->size()).then([got, piece](pplx::task<size_t> t) {
                try
                {
                    got->set_value(t.get());
                }
                catch (...)
                {
                    got->set_value(0);
                }
            });
            // Wait for the producer, and notice a page that leaves meanwhile.
            while (ready.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            {
                if (sockio::PeerGone(fd))
                {
                    ok = false;
                    break;
                }
            }
            if (!ok)
                break;
            size_t n = ready.get();
            if (n == 0)
                break;  // the handler closed its write side
            char line[32];
            int len = std::snprintf(line, sizeof(line), "%zx\r\n", n);
            struct iovec iov[3] = {{line, static_cast<size_t>(len)},
                                   {piece->data(), n},
                                   {const_cast<char*>("\r\n"), 2}};
            if (!sockio::SendAll(fd, iov, 3, kSendStallMs))
            {
                ok = false;
                break;
            }
        }
    }
    if (ok)
        ok = sockio::SendAll(fd, "0\r\n\r\n", 5, kSendStallMs);
    if (!ok)
        ACE_DEBUG((LM_INFO, "%D streamed reply ended: the page went away\n"));
    carrier->mark_reply_done();
}

StreamedReply::StreamedReply(int fd, ReplyCarrier& carrier)
    : state_(std::make_shared<State>()), carrier_(carrier)
{
    state_->fd = fd;
    state_->carrier = &carrier;
    // Only a handler that asks for the request object can reply on it: watch it from then on.
    carrier.on_request_use([this](ReplyCarrier& c) { watch(c); });
}

void StreamedReply::watch(ReplyCarrier& carrier)
{
    std::shared_ptr<State> state = state_;
    watch_ = carrier.request().get_response().then([state](pplx::task<web::http::http_response> t) {
        try
        {
            state->start(t.get());
        }
        catch (...)
        {
            // No reply was made before the request object went away.
        }
    });
    watching_ = true;
}

bool StreamedReply::finish()
{
    // A reply made before the handler returned has its continuation on the way: let it
    // record the reply before deciding.
    if (watching_ && carrier_.request().get_response().is_done())
        watch_.wait();
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->started)
    {
        state_->closed = true;
        return false;
    }
    lock.unlock();
    if (state_->pump.joinable())
        state_->pump.join();
    return true;
}

StreamedReply::~StreamedReply()
{
    carrier_.on_request_use(nullptr);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closed = true;
    }
    if (state_->pump.joinable())
        state_->pump.join();
}
