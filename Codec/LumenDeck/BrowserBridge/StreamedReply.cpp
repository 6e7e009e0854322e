#include "StreamedReply.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ace/Log_Msg.h>

#include "AccessPolicy.h"
#include "HttpExchange.h"
#include "SocketIo.h"

namespace {

const size_t kPieceSize = 64 * 1024;
// The connection's own send buffer (the kernel doubles it for its bookkeeping). Left to the
// kernel it grows to megabytes: a page that stops reading then holds its stream for minutes
// (about two at a sub stream's 300 kbit/s) before a send stalls and the stream ends. Bounded,
// a stream the page stopped reading ends soon after the page's own receive buffer is full.
// It still holds two of loopback's 64 KiB segments (with less, every segment waits for the
// page's delayed acknowledgement: 3 MB/s), so a page on this machine reads at hundreds of
// MB/s; one 20 ms away at about 50 Mbit/s.
const int kSendBufferBytes = 64 * 1024;
// How often the body is looked at when its handler does not say it wrote, and how often a
// page that may have left is looked for while nothing is written.
const int kLookMs = 250;

// The head of a reply a command handler made itself (its status and headers) as the head of a
// chunked body: its length is not known, so chunked coding frames it, and the connection closes
// after it.
HttpResponse ChunkedHeadOf(const web::http::http_response& reply)
{
    HttpResponse head;
    std::string reason = reply.reason_phrase();
    if (reason.empty())
        reason = reply.status_code() == web::http::status_codes::OK ? "OK" : "Unknown";
    head.set_status(std::to_string(reply.status_code()) + " " + reason);
    for (const auto& h : reply.headers())
    {
        if (h.first == "Content-Length" || h.first == "Transfer-Encoding")
            continue;  // the body's length is not known: chunked coding frames it
        head.set_header(h.first, h.second);
    }
    head.set_header("Connection", "close");
    head.set_header("Server", kServerName);
    head.set_header("Transfer-Encoding", "chunked");
    return head;
}

}  // namespace

struct StreamedReply::State : public ReplyCarrier::BodyFlusher
{
    std::mutex mutex;
    bool started = false;
    bool closed = false;  // the handler returned without a reply of its own
    HttpWriter writer;
    const ReplyCarrier* carrier = nullptr;
    std::string allowed_origin;  // the page's origin the access policy let through, if any
    std::thread pump;

    // Held by whoever sends on the connection: the pump, or a writer flushing at once.
    std::mutex send_mutex;
    bool pumping = false;  // the head went out and the body is not over
    concurrency::streams::streambuf<uint8_t> buffer;
    std::vector<uint8_t> piece = std::vector<uint8_t>(kPieceSize);
    std::atomic<bool> failed{false};

    explicit State(int fd) : writer(fd) {}
    void start(web::http::http_response response);
    void run(web::http::http_response response);
    bool flush() override;
    // Reads what the body holds into `out` (send_mutex held); 0 bytes when there is nothing.
    size_t take_piece(size_t ready, struct iovec* out);
};

size_t StreamedReply::State::take_piece(size_t ready, struct iovec* out)
{
    size_t n = 0;
    try
    {
        const size_t want = ready > 0 && ready < piece.size() ? ready : piece.size();
        n = buffer.getn(piece.data(), want).get();
    }
    catch (...)
    {
        n = 0;
    }
    *out = {piece.data(), n};
    return n;
}

bool StreamedReply::State::flush()
{
    // Sends what was written on the writer's own thread when the connection takes it at once;
    // otherwise (the pump is sending, the connection is full) the pump is woken for it.
    std::unique_lock<std::mutex> lock(send_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !pumping || failed || writer.has_rest())
        return false;
    for (;;)
    {
        size_t ready = 0;
        try
        {
            ready = buffer.in_avail();
        }
        catch (...)
        {
            return false;
        }
        if (ready == 0)
            return true;
        struct iovec chunk;
        if (take_piece(ready, &chunk) == 0)
            return false;
        // What the connection does not take now waits in the writer, in order, for the pump.
        const HttpWriter::TryResult sent = writer.try_send_chunk(&chunk, 1);
        if (sent == HttpWriter::kSendFailed)
            failed = true;
        if (sent != HttpWriter::kSentWhole)
            return false;
    }
}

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
    const int send_buffer = kSendBufferBytes;
    if (::setsockopt(writer.fd(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0)
        ACE_DEBUG((LM_INFO, "%D streamed reply: the send buffer keeps its size (errno %d)\n", errno));
    HttpResponse head = ChunkedHeadOf(response);
    // The same CORS answer as every other reply of the command port: the page's own origin,
    // never "*" to a page.
    if (!allowed_origin.empty())
        AccessPolicy::GrantOrigin(allowed_origin, &head);
    bool ok = writer.send_head(head);

    concurrency::streams::istream body = response.body();
    if (ok && body.is_valid())
    {
        {
            std::lock_guard<std::mutex> lock(send_mutex);
            buffer = body.streambuf();
            pumping = true;
        }
        for (;;)
        {
            // Counted before looking, so a write right after the look still wakes the wait.
            const uint64_t writes = carrier->body_writes();
            {
                std::lock_guard<std::mutex> lock(send_mutex);
                if (failed || !writer.send_rest())
                {
                    ok = false;
                    break;
                }
                size_t ready = 0;
                bool more = true;
                try
                {
                    ready = buffer.in_avail();
                    more = buffer.can_write();
                }
                catch (...)
                {
                    more = false;
                }
                if (ready > 0 || !more)
                {
                    // What is there is read at once (no wait); nothing once the write side is
                    // closed and everything was sent.
                    struct iovec chunk;
                    if (take_piece(ready, &chunk) == 0)
                        break;
                    if (!writer.send_chunk(&chunk, 1))
                    {
                        ok = false;
                        break;
                    }
                    continue;
                }
            }
            // Wait for the producer, and notice a page that leaves meanwhile.
            if (!carrier->wait_body(writes, kLookMs) && sockio::PeerGone(writer.fd()))
            {
                ok = false;
                break;
            }
        }
        std::lock_guard<std::mutex> lock(send_mutex);
        pumping = false;
    }
    if (ok)
        ok = writer.send_last_chunk();
    if (!ok)
        ACE_DEBUG((LM_INFO, "%D streamed reply ended: the page went away\n"));
    carrier->mark_reply_done();
}

StreamedReply::StreamedReply(int fd, ReplyCarrier& carrier, const std::string& allowed_origin)
    : state_(std::make_shared<State>(fd)), carrier_(carrier)
{
    state_->allowed_origin = allowed_origin;
    state_->carrier = &carrier;
    carrier.set_body_flusher(state_);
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
    carrier_.set_body_flusher(nullptr);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closed = true;
    }
    if (state_->pump.joinable())
        state_->pump.join();
}
