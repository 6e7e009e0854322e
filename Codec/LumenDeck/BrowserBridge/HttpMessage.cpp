#include "HttpMessage.h"

#include <strings.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "SocketIo.h"

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

int ParseIntLoose(const std::string& text)
{
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

int HttpRequest::feed(const char* data, int len)
{
    if (len < 0 || buffer_.size() + static_cast<size_t>(len) >= kBufferSize)
        return -1;
    buffer_.append(data, static_cast<size_t>(len));
    if (state_ == 0)
    {
        size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos)
            return 0;
        head_ = buffer_.substr(0, end + 4);
        parse_head();
        state_ = 1;
    }
    auto it = headers_.find("Content-Length");
    if (it == headers_.end())
        return 1;
    int want = ParseIntLoose(it->second);
    if (want < 0)
        want = 0;
    size_t have = buffer_.size() - head_.size();
    if (have < static_cast<size_t>(want))
        return 0;
    body_ = buffer_.substr(head_.size(), static_cast<size_t>(want));
    return 1;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

void HttpRequest::parse_head()
{
    // Lines end at CR LF; the blank last line is one of them.
    size_t pos = 0;
    bool first = true;
    for (;;)
    {
        size_t eol = head_.find("\r\n", pos);
        if (eol == std::string::npos)
            break;
        std::string line = head_.substr(pos, eol - pos);
        pos = eol + 2;
        if (first)
        {
            // Method up to the first blank, target up to the next one.
            first = false;
            size_t a = 0;
            while (a < line.size() && !IsSpace(line[a]))
                ++a;
            if (a < line.size())
            {
                size_t b = a + 1;
                while (b < line.size() && !IsSpace(line[b]))
                    ++b;
                if (b < line.size())
                {
                    method_ = line.substr(0, a);
                    uri_ = line.substr(a + 1, b - a - 1);
                }
            }
        }
        // A header is a name, a colon followed by one whitespace character, and the value.
        for (size_t c = line.find(':'); c != std::string::npos; c = line.find(':', c + 1))
        {
            if (c + 1 < line.size() && IsSpace(line[c + 1]))
            {
                headers_[line.substr(0, c)] = line.substr(c + 2);
                break;
            }
        }
    }
}

std::string HttpRequest::header(const std::string& name) const
{
    auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
}

std::string HttpResponse::to_text()
{
    std::string text = "HTTP/1.1 " + status_ + "\r\n";
    headers_["Date"] = HttpDate();
    for (const auto& h : headers_)
        text += h.first + ": " + h.second + "\r\n";
    if (!body_.empty())
    {
        text += "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
        text += body_;
    }
    else
    {
        text += "\r\n";
    }
    return text;
}

std::string HttpDate()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    // Fixed English names whatever the process locale.
    char buf[120];
    std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday % 7],
                  t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return buf;
}

void SetDefaultResponseHead(HttpResponse& response, bool command_port)
{
    response.set_status("200 OK");
    response.set_header("Access-Control-Allow-Credentials", "false");
    response.set_header("Access-Control-Allow-Headers", "content-type");
    response.set_header("Access-Control-Allow-Methods", "GET,POST");
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_header("Cache-Control", "no-cache");
    response.set_header("Server", kServerName);
    // Both ports serve one request per connection and say so: a pipelined second request
    // is never read.
    response.set_header("Connection", "close");
    if (command_port)
    {
        response.set_header("Content-Type", "application/json");
    }
    else
    {
        response.set_header("Content-Type", "application/octet-stream");
        response.set_header("Transfer-Encoding", "chunked");
    }
}

bool SetHeadRefusal(const std::string& head, const HttpRequest& request, bool command_port,
                    HttpResponse& response)
{
    const bool complete = head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0;
    const bool oversized = head.size() >= static_cast<size_t>(HttpRequest::kBufferSize) ||
                           (!complete && head.size() >= static_cast<size_t>(RequestHeadReader::kHeadLimit));
    if (!oversized && request.state() == 1 && !request.method().empty())
        return false;
    SetDefaultResponseHead(response, command_port);
    response.set_status(oversized ? "431 Request Header Fields Too Large" : "400 Bad Request");
    response.erase_header("Transfer-Encoding");
    response.set_header("Connection", "close");
    response.set_header("Content-Length", "0");
    response.set_header("Content-Type", "application/*");
    return true;
}

std::string RequestHeadReader::Read(int fd)
{
    // Peeks at what has arrived and takes only the bytes up to the end of the head, so the
    // body stays in the socket for the handler (the same result as reading byte by byte).
    std::string head;
    char buf[kBufferSize];
    const int64_t deadline = sockio::NowMs() + kHeadDeadlineMs;
    while (head.size() < static_cast<size_t>(kHeadLimit))
    {
        int64_t left = deadline - sockio::NowMs();
        if (left <= 0)
            break;
        size_t room = static_cast<size_t>(kHeadLimit) - head.size();
        ssize_t n = sockio::RecvSome(fd, buf, room, left < kWaitMs ? static_cast<int>(left) : kWaitMs, true);
        if (n <= 0)
            break;
        // Where CR LF CR LF ends, looking also at the last three bytes already taken.
        size_t keep = head.size() >= 3 ? 3 : head.size();
        std::string window = head.substr(head.size() - keep) + std::string(buf, static_cast<size_t>(n));
        size_t end = window.find("\r\n\r\n");
        size_t take = end == std::string::npos ? static_cast<size_t>(n) : end + 4 - keep;
        ssize_t got = sockio::RecvSome(fd, buf, take, 0);
        if (got <= 0)
            break;
        head.append(buf, static_cast<size_t>(got));
        if (end != std::string::npos)
            break;
    }
    return head;
}
