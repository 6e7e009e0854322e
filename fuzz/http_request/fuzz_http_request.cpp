// Fuzz target: arbitrary bytes as what a page sends on a connection. The command port's
// exchange reads the head from a socket (the peer has closed its side, so no wait is long),
// parses and judges it (head refusals, Origin and Host, answered on the socket), the body is
// read as the command port reads it, the target and query split, and the head masked for the log.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>
#include <cpprest/base_uri.h>

#include "AccessPolicy.h"
#include "HttpExchange.h"
#include "LogRedact.h"
#include "SocketIo.h"

namespace {

void ParseTarget(const std::string& text)
{
    try
    {
        web::uri uri(text);
        web::uri::split_path(web::uri::decode(uri.path()));
        web::uri::split_query(uri.query());
    }
    catch (const std::exception&)
    {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Larger inputs would not fit the socket buffer in one write; the head limits are far below.
    if (size > 60000)
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    int sndbuf = 256 * 1024;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    if (size > 0 && !sockio::SendAll(fds[1], data, size, 1000))
        abort();
    shutdown(fds[1], SHUT_WR);

    // The command port's exchange: a refused head or page is answered on the socket, whose
    // peer takes the answer into its receive buffer.
    static const AccessPolicy policy({3080, 3081}, "https://app.example:8443", "camera-pc");
    HttpExchange exchange(fds[0], HttpExchange::kCommandPort, &policy);
    const bool served = exchange.read_head();
    const std::string& head = exchange.head();
    if (head.size() > size || head.compare(0, head.size(), reinterpret_cast<const char*>(data), head.size()) != 0)
        abort();  // the head is a prefix of what was sent
    if (served)
    {
        const HttpRequest& request = exchange.request();
        int cl = ParseIntLoose(request.header("Content-Length"));
        if (cl >= 0 && cl <= 16000)
        {
            std::vector<char> body(static_cast<size_t>(cl) + 1, 0);
            size_t got = sockio::RecvExact(fds[0], body.data(), static_cast<size_t>(cl), 100, sockio::NowMs() + 100);
            if (got > static_cast<size_t>(cl))
                abort();
            RedactJsonForLog(std::string(body.data()));
        }
        exchange.admit(request.method() == "OPTIONS");
        ParseTarget(request.uri());
        exchange.response().to_text();
    }
    RedactHeadForLog(head);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
