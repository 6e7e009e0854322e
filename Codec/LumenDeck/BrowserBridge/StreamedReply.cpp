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

#include "HttpMessage.h"
#include "SocketIo.h"

namespace {

const int kSendStallMs = 5000;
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

std::string StatusText(const web::http::http_response& response)
{
    std::string reason = response.reason_phrase();
    if (reason.empty())
        reason = response.status_code() == web::http::status_codes::OK ? "OK" : "Unknown";
    return std::to_string(response.status_code()) + " " + reason;
}

// The chunk-size line of `n` bytes: lower-case hexadecimal and CR LF, into `line` (32 bytes).
size_t ChunkSizeLine(size_t n, char* line)
{
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    size_t count = 0;
    do
    {
        digits[count++] = kDigits[n & 15];
        n >>= 4;
    } while (n > 0);
    for (size_t i = 0; i < count; ++i)
        line[i] = digits[count - 1 - i];
    line[count] = '\r';
    line[count + 1] = '\n';
    return count + 2;
}

}  // namespace

struct StreamedReply::State : public ReplyCarrier::BodyFlusher
{
    std::mutex mutex;
    bool started = false;
    bool closed = false;  // the handler returned without a reply of its own
    int fd = -1;
    const ReplyCarrier* carrier = nullptr;
    std::string allowed_origin;  // the page's origin the access policy let through, if any
    std::thread pump;

    // Held by whoever sends on the connection: the pump, or a writer flushing at once.
    std::mutex send_mutex;
    bool pumping = false;  // the head went out and the body is not over
    concurrency::streams::streambuf<uint8_t> buffer;
    std::vector<uint8_t> piece = std::vector<uint8_t>(kPieceSize);
    std::string pending;  // the rest of a chunk a flush could not send without waiting
    std::atomic<bool> failed{false};

    void start(web::http::http_response response);
    void run(web::http::http_response response);
    bool flush() override;
    // Reads what the body holds into one chunk (send_mutex held); 0 when there is nothing.
    size_t take_chunk(size_t ready, struct iovec iov[3], char* line);
};

size_t StreamedReply::State::take_chunk(size_t ready, struct iovec iov[3], char* line)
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
    if (n == 0)
        return 0;
    const size_t len = ChunkSizeLine(n, line);
    iov[0] = {line, len};
    iov[1] = {piece.data(), n};
    iov[2] = {const_cast<char*>("\r\n"), 2};
    return len + n + 2;
}

bool StreamedReply::State::flush()
{
    // Sends what was written on the writer's own thread when the connection takes it at once;
    // otherwise (the pump is sending, the connection is full) the pump is woken for it.
    std::unique_lock<std::mutex> lock(send_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !pumping || failed || !pending.empty())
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
        struct iovec iov[3];
        char line[32];
        const size_t total = take_chunk(ready, iov, line);
        if (total == 0)
            return false;
        struct msghdr msg = {};
        msg.msg_iov = iov;
        msg.msg_iovlen = 3;
        ssize_t sent;
        do
            sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (sent < 0 && errno == EINTR);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            failed = true;
            return false;
        }
        const size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
        if (done == total)
            continue;
        // Keep the rest of the chunk, in order, for the pump.
        size_t skip = done;
        for (const struct iovec& v : iov)
        {
            const size_t from = skip < v.iov_len ? skip : v.iov_len;
            pending.append(static_cast<const char*>(v.iov_base) + from, v.iov_len - from);
            skip -= from;
        }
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
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0)
        ACE_DEBUG((LM_INFO, "%D streamed reply: the send buffer keeps its size (errno %d)\n", errno));
    HttpResponse head;
    head.set_status(StatusText(response));
    for (const auto& h : response.headers())
    {
        if (h.first == "Content-Length" || h.first == "Transfer-Encoding")
            continue;  // the body's length is not known: chunked coding frames it
        head.set_header(h.first, h.second);
    }
    if (!allowed_origin.empty())
    {
        // The same CORS answer as every other reply of the command port: the page's own
        // origin, never "*" to a page.
        head.set_header("Access-Control-Allow-Origin", allowed_origin);
        head.set_header("Vary", "Origin");
    }
    head.set_header("Connection", "close");
    head.set_header("Server", "VO_ZarodEvezezEziroz");
    head.set_header("Transfer-Encoding", "chunked");
    std::string text = head.to_text();
    bool ok = sockio::SendAll(fd, text.data(), text.size(), kSendStallMs);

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
                if (failed || (!pending.empty() && !sockio::SendAll(fd, pending.data(), pending.size(), kSendStallMs)))
                {
                    ok = false;
                    break;
                }
                pending.clear();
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
                    struct iovec iov[3];
                    char line[32];
                    if (take_chunk(ready, iov, line) == 0)
                        break;
                    if (!sockio::SendAll(fd, iov, 3, kSendStallMs))
                    {
                        ok = false;
                        break;
                    }
                    continue;
                }
            }
            // Wait for the producer, and notice a page that leaves meanwhile.
            if (!carrier->wait_body(writes, kLookMs) && sockio::PeerGone(fd))
            {
                ok = false;
                break;
            }
        }
        std::lock_guard<std::mutex> lock(send_mutex);
        pumping = false;
    }
    if (ok)
        ok = sockio::SendAll(fd, "0\r\n\r\n", 5, kSendStallMs);
    if (!ok)
        ACE_DEBUG((LM_INFO, "%D streamed reply ended: the page went away\n"));
    carrier->mark_reply_done();
}

StreamedReply::StreamedReply(int fd, ReplyCarrier& carrier, const std::string& allowed_origin)
    : state_(std::make_shared<State>()), carrier_(carrier)
{
    state_->fd = fd;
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
