/*
 * Picks the endpoint for an opening call and formats a checked host and port as an Ice proxy
 * string. Resolve does not check what it returns; ProxyText does, and yields an empty string on
 * failure.
 */
#include "SessionEndpoint.h"

#include <cctype>

#include "Utils/CascadeUrl.h"

namespace session_endpoint {

namespace {
const char* const kLocalHost = "127.0.0.1";
}

Target Resolve(const StreamOpenParam& request, int cascade_type, bool live)
{
    Target target;
    target.cascade_type = cascade_type;
    if (ParseCascadeUrl(request.cascade, &target.host, &target.port, &target.cascade_type) != 0)
    {
        target.host = request.ipaddr;
        target.port = request.port;
    }
    if (target.cascade_type > 0 && target.cascade_type == PROTOCOL_STREAM_PROCESS)
    {
        target.child = true;
        target.host = kLocalHost;
        target.imos_shell = live && request.protocol == PROTOCOL_IMOS;
    }
    return target;
}

bool IsSafeHost(const std::string& host)
{
    // A leading '-' could be read as an option in the proxy string.
    if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.')
        return false;
    // Unsigned, because isalnum is undefined for negative char values, which bytes above 127 can
    // be.
    for (unsigned char c : host)
    {
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_'))
            return false;
    }
    return true;
}

bool IsValidPort(int port)
{
    return port >= 1 && port <= 65535;
}

std::string ProxyText(const std::string& host, int port)
{
    if (!IsSafeHost(host) || !IsValidPort(port))
        return std::string();
    return "sess_video_v2:tcp -h " + host + " -p " + std::to_string(port);
}

}  // namespace session_endpoint
