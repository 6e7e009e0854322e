#include "RtspInput.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "Utils/TextUtils.h"

namespace {

// A start line of RTSP: "RTSP/1.0 200 OK" or "METHOD uri RTSP/1.0".
bool ParseStartLine(const std::string& line, RtspMessage* message)
{
    if (line.compare(0, 5, "RTSP/") == 0)
    {
        const size_t space = line.find(' ');
        if (space == std::string::npos || space + 4 > line.size())
            return false;
        for (size_t i = space + 1; i < space + 4; ++i)
            if (!std::isdigit(static_cast<unsigned char>(line[i])))
                return false;
        message->response = true;
        message->status = std::atoi(line.c_str() + space + 1);
        return true;
    }
    const size_t tail = line.rfind(" RTSP/");
    if (tail == std::string::npos || tail == 0)
        return false;
    for (size_t i = 0; i < line.size() && line[i] != ' '; ++i)
        if (!std::isupper(static_cast<unsigned char>(line[i])) && line[i] != '_')
            return false;
    message->response = false;
    return true;
}

}  // namespace

const std::string* RtspMessage::header(const char* name) const
{
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            return &h.second;
    return nullptr;
}

std::vector<std::string> RtspMessage::headers_named(const char* name) const
{
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            out.push_back(h.second);
    return out;
}

int RtspMessage::cseq() const
{
    const std::string* value = header("CSeq");
    if (!value || value->empty() || !std::isdigit(static_cast<unsigned char>((*value)[0])))
        return -1;
    const long n = std::strtol(value->c_str(), nullptr, 10);
    return n >= 0 && n < 0x7fffffff ? static_cast<int>(n) : -1;
}

void RtspInput::append(const uint8_t* data, size_t size)
{
    if (begin_ == buffer_.size())
    {
        buffer_.clear();
        begin_ = 0;
    }
    else if (begin_ > 0 && begin_ >= buffer_.size() / 2)
    {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
        begin_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

// Read bytes stay in place until the next append, so a frame handed out stays valid.
void RtspInput::consume(size_t n)
{
    begin_ += n;
    head_searched_ = 0;
}

RtspInput::Taken RtspInput::take()
{
    Taken taken;
    taken.kind = next(&taken.message, &taken.channel, &taken.payload, &taken.size);
    return taken;
}

RtspInput::Item RtspInput::next(RtspMessage* message, int* channel, const uint8_t** payload,
                                size_t* payload_size)
{
    if (!error_.empty())
        return kError;
    while (buffered() > 0)
    {
        const uint8_t* p = buffer_.data() + begin_;
        const size_t have = buffered();
        if (p[0] == '$')
        {
            if (have < 4)
                return kNeedMore;
            const size_t length = (static_cast<size_t>(p[2]) << 8) | p[3];
            if (have < 4 + length)
                return kNeedMore;
            *channel = p[1];
            *payload = p + 4;
            *payload_size = length;
            consume(4 + length);
            return kFrame;
        }
        if (std::isalpha(p[0]))
        {
            const Item item = take_message(message);
            if (item != kError || !error_.empty())
                return item;
            // Not a start line after all: skip to the next frame or line, whichever comes
            // first (never byte by byte over the same line again).
            size_t skip = 1;
            while (skip < have && p[skip] != '$' && p[skip - 1] != '\n')
                ++skip;
            skipped_ += skip;
            consume(skip);
            continue;
        }
        ++skipped_;
        consume(1);
    }
    return kNeedMore;
}

RtspInput::Item RtspInput::take_message(RtspMessage* message)
{
    const char* text = reinterpret_cast<const char*>(buffer_.data() + begin_);
    const size_t have = buffered();
    const size_t scan = have < kMaxHeadBytes ? have : kMaxHeadBytes;

    // The first line decides whether this is a message at all.
    const void* first_end = std::memchr(text, '\n', scan);
    if (!first_end)
    {
        if (have >= kMaxHeadBytes)
        {
            error_ = "message head over 64 KiB";
            return kError;
        }
        return kNeedMore;
    }
    RtspMessage parsed;
    parsed.start_line = TrimBlanks(std::string(text, static_cast<const char*>(first_end) - text));
    if (!ParseStartLine(parsed.start_line, &parsed))
        return kError;  // error_ stays empty: the caller skips the line

    // The head ends at an empty line (CR LF or a bare LF). A head arriving in small pieces is
    // searched once, from where the last search stopped.
    const size_t first_line = static_cast<const char*>(first_end) - text + 1;
    size_t from = head_searched_ > first_line ? head_searched_ : first_line;  // a line start
    size_t head_end = 0;
    while (from < scan)
    {
        const void* nl = std::memchr(text + from, '\n', scan - from);
        if (!nl)
            break;
        const size_t at = static_cast<const char*>(nl) - text;
        const size_t line_length = at - from;
        if (line_length == 0 || (line_length == 1 && text[from] == '\r'))
        {
            head_end = at + 1;
            break;
        }
        from = at + 1;
    }
    if (head_end == 0)
    {
        head_searched_ = from;
        if (have >= kMaxHeadBytes)
        {
            error_ = "message head over 64 KiB";
            return kError;
        }
        return kNeedMore;
    }

    for (size_t line_begin = first_line; line_begin < head_end;)
    {
        const size_t line_end = static_cast<const char*>(std::memchr(text + line_begin, '\n', head_end - line_begin)) - text;
        std::string line(text + line_begin, line_end - line_begin);
        line_begin = line_end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        if ((line[0] == ' ' || line[0] == '\t') && !parsed.headers.empty())
        {
            parsed.headers.back().second += " " + TrimBlanks(line);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;  // not a header; ignored as servers' stray lines are
        parsed.headers.emplace_back(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
    }

    size_t body = 0;
    if (const std::string* length = parsed.header("Content-Length"))
    {
        char* end = nullptr;
        const long n = std::strtol(length->c_str(), &end, 10);
        if (end == length->c_str() || n < 0 || static_cast<size_t>(n) > kMaxBodyBytes)
        {
            error_ = "message body of " + *length + " bytes refused";
            return kError;
        }
        body = static_cast<size_t>(n);
    }
    if (have < head_end + body)
        return kNeedMore;
    parsed.body.assign(text + head_end, body);
    *message = std::move(parsed);
    consume(head_end + body);
    return kMessage;
}
