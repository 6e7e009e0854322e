#include "Utils/SessionEndpoint.h"

#include <cctype>

namespace session_endpoint {

bool IsSafeHost(const std::string& host)
{
    if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.')
        return false;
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
