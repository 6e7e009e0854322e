// The command port's per-connection handler: one request, one response. GET serves the
// page's static files, POST runs a JSON command from the command table.
#pragma once

#include <cstdint>
#include <string>

#include "ISession_Cmd_Parser.h"

class AccessPolicy;
class HttpResponse;
class HttpRequest;

class Session_Cmd_Parser_Http : public ISession_Cmd_Parser
{
public:
    // `policy` decides which pages may make requests (none is checked without one).
    explicit Session_Cmd_Parser_Http(const AccessPolicy* policy = nullptr) : policy_(policy) {}

    enum
    {
        kMaxBody = 16000,
        kBodyWaitMs = 5000,
    };

    // The fixed answer to an unknown command, a missing file and other refusals.
    static const char* const kCommandNotFoundBody;

    int handle(ACE_SOCK_Stream* stream) override;

private:
    // Fills the response from a static file (or the not-found body); the file's size, or
    // -1 when none is served.
    static int64_t serve_static(const HttpRequest& request, const std::string& path, HttpResponse& response);
    // Runs a command; true when the handler's own reply already went out on `fd`.
    static bool serve_command(int fd, const std::string& name, const std::string& body, const std::string& origin,
                              HttpResponse& response);

    const AccessPolicy* policy_;
};
