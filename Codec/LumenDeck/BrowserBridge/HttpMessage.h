// The small HTTP/1.1 subset both ports speak: one request per connection, the head read
// without consuming the body, and response heads with their headers in byte order.
#pragma once

#include <map>
#include <string>

// Case-insensitive ordering of header names, as HTTP prescribes for lookups.
struct HeaderNameLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

class HttpRequest
{
public:
    enum { kBufferSize = 4096 };

    // Appends and parses: -1 when the text would overflow the buffer (nothing parsed),
    // 0 while the head or an announced body is incomplete, 1 when complete.
    int feed(const char* data, int len);

    std::string method() const { return method_; }
    std::string uri() const { return uri_; }
    std::string head() const { return head_; }
    std::string body() const { return body_; }
    int state() const { return state_; }
    // The header's value, "" when absent; names match without regard to case.
    std::string header(const std::string& name) const;
    const std::map<std::string, std::string, HeaderNameLess>& headers() const { return headers_; }

private:
    void parse_head();

    int state_ = 0;
    std::string method_;
    std::string uri_;
    std::string head_;
    std::string body_;
    std::map<std::string, std::string, HeaderNameLess> headers_;
    std::string buffer_;  // at most kBufferSize - 1 bytes
};

class HttpResponse
{
public:
    void set_status(const std::string& status) { status_ = status; }
    // Replaces an existing header of exactly that name.
    void set_header(const std::string& name, const std::string& value) { headers_[name] = value; }
    void erase_header(const std::string& name) { headers_.erase(name); }
    const std::string& status() const { return status_; }
    void set_body(const std::string& body) { body_ = body; }
    const std::string& body() const { return body_; }

    // Status line, the headers in byte order of their names (Date set now), then
    // Content-Length and the body when there is one.
    std::string to_text();

private:
    std::string status_ = "200 OK";
    std::map<std::string, std::string> headers_;
    std::string body_;
};

// What every answer names in its Server header.
constexpr const char* kServerName = "VO_ZarodEvezezEziroz";

// The current time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate();

// Starts `response` with the head both ports share (Connection: close on both); `command_port`
// picks the command port's Content-Type, else the frame port's (with chunked coding).
void SetDefaultResponseHead(HttpResponse& response, bool command_port);

// Starts `response` as the answer to a head that cannot be served: "400 Bad Request" for a
// head that is cut short or has no request line, "431 Request Header Fields Too Large" for
// one beyond the limits; no body, Connection: close. Returns false (nothing set) when
// `request` was parsed from `head` and can be served.
bool SetHeadRefusal(const std::string& head, const HttpRequest& request, bool command_port,
                    HttpResponse& response);

// The leading integer of a text as atoi reads it, saturated to the int range.
int ParseIntLoose(const std::string& text);

// Reads a request head from the connection without consuming anything after it: stops at
// CR LF CR LF, after `kHeadLimit` bytes, when the peer closes, when a wait for data passes
// 5 s, or when the whole head took longer than `kHeadDeadlineMs`.
struct RequestHeadReader
{
    enum
    {
        kBufferSize = 16384,
        kHeadLimit = 12288,
        kWaitMs = 5000,
        kHeadDeadlineMs = 10000,
    };
    static std::string Read(int fd);
};
