#include "RtspSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "Utils/TimeEventEx.h"

namespace {

const int kMaxRedirects = 3;
const int kMaxLoginTries = 2;
// Media a server sends before its reply to PLAY: kept for the first pump, within reason.
const size_t kMaxEarlyPackets = 4096;
const char kUserAgent[] = "LumenDeck";

// The whole time left until `deadline_ms`, for a transport's own bounded wait.
int TimeLeftMs(uint64_t now_ms, uint64_t deadline_ms)
{
    if (now_ms >= deadline_ms)
        return 0;
    const uint64_t left = deadline_ms - now_ms;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// "interleaved=2-3" in a Transport header: 2; -1 without one.
int InterleavedChannel(const std::string& transport)
{
    const char* p = strcasestr(transport.c_str(), "interleaved=");
    if (!p)
        return -1;
    const long channel = std::strtol(p + 12, nullptr, 10);
    return channel >= 0 && channel <= 255 ? static_cast<int>(channel) : -1;
}

std::string StatusText(const std::string& method, const RtspMessage& reply)
{
    return method + " answered \"" + reply.start_line + "\"";
}

}  // namespace

RtspSession::RtspSession(RtspTransport& transport, const std::atomic<bool>& stop, Clock clock)
    : transport_(transport), stop_(stop), clock_(clock ? std::move(clock) : Clock(MonotonicMs))
{
}

RtspSession::~RtspSession()
{
    drop_connection();
    authorization_.wipe();
}

void RtspSession::drop_connection()
{
    transport_.disconnect();
    input_ = RtspInput();
}

bool RtspSession::connect_to(const RtspAddress& address, uint64_t deadline_ms, std::string* error)
{
    drop_connection();
    return transport_.connect(address, TimeLeftMs(clock_(), deadline_ms), error);
}

bool RtspSession::send_all(const std::string& bytes, uint64_t deadline_ms, std::string* error)
{
    return transport_.send(bytes, TimeLeftMs(clock_(), deadline_ms), error);
}

bool RtspSession::read_some(int wait_ms, std::string* error)
{
    return transport_.receive(wait_ms, &input_, error);
}

std::string RtspSession::request(const std::string& method, const std::string& url, const std::string& extra_headers)
{
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                       "\r\nUser-Agent: " + kUserAgent + "\r\n";
    const std::string login = authorization_.header(method, url);
    if (!login.empty())
        text += "Authorization: " + login + "\r\n";
    if (!session_id_.empty())
        text += "Session: " + session_id_ + "\r\n";
    return text + extra_headers + "\r\n";
}

bool RtspSession::transact(const std::string& method, const std::string& url, const std::string& extra_headers,
                           uint64_t deadline_ms, RtspMessage* reply, std::string* error)
{
    for (int tries = 0;; ++tries)
    {
        if (!send_all(request(method, url, extra_headers), deadline_ms, error))
            return false;
        const int expected = cseq_;
        bool answered = false;
        while (!answered)
        {
            RtspInput::Taken item = input_.take();
            if (item.kind == RtspInput::kError)
            {
                *error = "unreadable reply to " + method + ": " + input_.error();
                return false;
            }
            if (item.kind == RtspInput::kFrame)
            {
                if (item.channel == video_channel_ && method == "PLAY" && early_packets_.size() < kMaxEarlyPackets)
                    early_packets_.emplace_back(item.payload, item.payload + item.size);
                continue;
            }
            if (item.kind == RtspInput::kMessage)
            {
                // Replies carry our CSeq; a server's own requests and stray replies are skipped.
                if (item.message.response && (item.message.cseq() == expected || item.message.cseq() < 0))
                {
                    *reply = std::move(item.message);
                    answered = true;
                }
                continue;
            }
            if (stop_)
            {
                *error = "stopped";
                return false;
            }
            const int wait = remaining_ms(deadline_ms);
            if (wait == 0)
            {
                *error = method + " got no reply in time";
                return false;
            }
            if (!read_some(wait, error))
            {
                *error = method + ": " + *error;
                return false;
            }
        }
        if (reply->status != 401 || tries >= kMaxLoginTries)
            return true;
        const bool had_login = authorization_.answering();
        if (!authorization_.take_challenge(reply->headers_named("WWW-Authenticate")))
        {
            *error = method + " needs a login: none in the URL, or the server offers neither Basic nor Digest MD5";
            return false;
        }
        if (had_login && !authorization_.stale())
            return true;  // the login was refused: the caller reports the 401
    }
}

bool RtspSession::open(const RtspAddress& address, uint64_t deadline_ms,
                       const std::function<bool(const SdpVideoTrack&)>& accept, std::string* error)
{
    address_ = address;
    authorization_.set_login(address.user, address.password);

    // DESCRIBE, following redirects to other rtsp:// addresses.
    RtspMessage reply;
    std::string describe_url = address_.request_url;
    for (int redirects = 0;; ++redirects)
    {
        if (!connect_to(address_, deadline_ms, error))
            return false;
        if (!transact("DESCRIBE", describe_url, "Accept: application/sdp\r\n", deadline_ms, &reply, error))
            return false;
        if (reply.status < 300 || reply.status >= 400 || redirects >= kMaxRedirects)
            break;
        const std::string* location = reply.header("Location");
        RtspAddress next;
        if (!location || !ParseRtspAddress(*location, &next))
            break;
        // A login goes only to the host it was written for.
        if (next.user.empty() && next.host == address_.host && next.port == address_.port)
        {
            next.user = address_.user;
            next.password = address_.password;
        }
        std::fill(address_.password.begin(), address_.password.end(), '\0');
        address_ = next;
        authorization_.wipe();
        authorization_ = RtspAuthorization();
        authorization_.set_login(next.user, next.password);
        describe_url = address_.request_url;
    }
    if (reply.status != 200)
    {
        *error = StatusText("DESCRIBE", reply);
        return false;
    }
    if (!ParseSessionDescription(reply.body, &description_))
    {
        *error = "the session description holds no media";
        return false;
    }
    bool found = false;
    for (const SdpVideoTrack& track : description_.video)
        if (accept(track))
        {
            track_ = track;
            found = true;
            break;
        }
    if (!found)
    {
        *error = description_.video.empty() ? "no video track" : "no video track of a codec this source hands on";
        return false;
    }

    // Controls are relative to Content-Base, else Content-Location, else the described URL.
    std::string base = describe_url;
    if (const std::string* content_base = reply.header("Content-Base"))
        base = *content_base;
    else if (const std::string* content_location = reply.header("Content-Location"))
        base = *content_location;
    RtspAddress parsed_base;
    if (!ParseRtspAddress(base, &parsed_base))
        base = describe_url;  // a base of another scheme (or none) is not followed
    const std::string aggregate = ResolveControl(base, description_.session_control);
    const std::string setup_url = ResolveControl(aggregate, track_.control);

    if (!transact("SETUP", setup_url, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", deadline_ms, &reply, error))
        return false;
    if (reply.status != 200)
    {
        *error = StatusText("SETUP", reply);
        return false;
    }
    if (const std::string* session = reply.header("Session"))
    {
        session_id_ = session->substr(0, session->find(';'));
        while (!session_id_.empty() && session_id_.back() == ' ')
            session_id_.pop_back();
        const char* timeout = strcasestr(session->c_str(), "timeout=");
        if (timeout)
        {
            const int seconds = std::atoi(timeout + 8);
            if (seconds > 0)
                timeout_s_ = seconds;
        }
    }
    if (const std::string* transport = reply.header("Transport"))
    {
        const int channel = InterleavedChannel(*transport);
        if (channel >= 0)
            video_channel_ = channel;
    }

    play_url_ = aggregate;
    if (!transact("PLAY", play_url_, "Range: npt=0.000-\r\n", deadline_ms, &reply, error))
        return false;
    if (reply.status != 200)
    {
        *error = StatusText("PLAY", reply);
        return false;
    }
    next_keep_alive_ms_ = clock_() + keep_alive_interval_ms();
    return true;
}

// Half the server's session time-out (60 s unless it names one), at least 1 s apart.
uint64_t RtspSession::keep_alive_interval_ms() const
{
    const uint64_t half_ms = static_cast<uint64_t>(timeout_s_) * 500;
    return half_ms > 1000 ? half_ms : 1000;
}

void RtspSession::keep_alive()
{
    const uint64_t now = clock_();
    if (now < next_keep_alive_ms_)
        return;
    next_keep_alive_ms_ = now + keep_alive_interval_ms();
    std::string ignored;
    // The reply comes among the media and is dropped there.
    send_all(request("OPTIONS", play_url_, ""), now + 1000, &ignored);
}

bool RtspSession::pump(int wait_ms, const OnPacket& on_packet, std::string* error)
{
    if (!transport_.connected())
    {
        *error = "not connected";
        return false;
    }
    for (const std::vector<uint8_t>& early : early_packets_)
        on_packet(early.data(), early.size());
    early_packets_.clear();

    bool read_once = false;
    for (;;)
    {
        RtspInput::Taken item = input_.take();
        if (item.kind == RtspInput::kError)
        {
            *error = "unreadable data from the server: " + input_.error();
            return false;
        }
        if (item.kind == RtspInput::kFrame)
        {
            if (item.channel == video_channel_)
                on_packet(item.payload, item.size);
            continue;
        }
        if (item.kind == RtspInput::kMessage)
            continue;
        if (read_once || stop_)
            break;
        read_once = true;
        if (!read_some(wait_ms, error))
            return false;
    }
    keep_alive();
    return true;
}

void RtspSession::close(int timeout_ms)
{
    if (transport_.connected() && !session_id_.empty())
    {
        const uint64_t deadline_ms = clock_() + static_cast<uint64_t>(timeout_ms);
        std::string ignored;
        if (send_all(request("TEARDOWN", play_url_, ""), deadline_ms, &ignored))
            wait_for_reply(cseq_, deadline_ms);
    }
    drop_connection();
}

// Reads (dropping media) until the reply to `cseq` is in or the deadline passes. Closing with
// media still unread makes the kernel reset the connection, and a server may then lose the
// request it has not read yet.
void RtspSession::wait_for_reply(int cseq, uint64_t deadline_ms)
{
    std::string ignored;
    for (;;)
    {
        RtspInput::Taken item = input_.take();
        if (item.kind == RtspInput::kError)
            return;
        if (item.kind == RtspInput::kMessage && item.message.response && item.message.cseq() == cseq)
            return;
        if (item.kind != RtspInput::kNeedMore)
            continue;
        const int wait = remaining_ms(deadline_ms);
        if (wait == 0 || !read_some(wait, &ignored))
            return;
    }
}
