#include "RtspAddress.h"

#include <cctype>
#include <cstdlib>

#include <strings.h>

#include "RtspUrl.h"
#include "Utils/TextUtils.h"

bool ParseRtspAddress(const std::string& url, RtspAddress* out)
{
    if (!IsRtspUrl(url))
        return false;
    const size_t authority_begin = 7;  // after "rtsp://"
    size_t authority_end = url.find_first_of("/?#", authority_begin);
    if (authority_end == std::string::npos)
        authority_end = url.size();
    std::string authority = url.substr(authority_begin, authority_end - authority_begin);

    RtspAddress address;
    // The login ends at the last "@": passwords may hold "@" themselves.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
    {
        const std::string login = authority.substr(0, at);
        const size_t colon = login.find(':');
        address.user = PercentDecode(login.substr(0, colon));
        if (colon != std::string::npos)
            address.password = PercentDecode(login.substr(colon + 1));
        authority = authority.substr(at + 1);
    }

    std::string port_text;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        address.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty())
        {
            if (rest[0] != ':')
                return false;
            port_text = rest.substr(1);
        }
    }
    else
    {
        const size_t colon = authority.rfind(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port_text = authority.substr(colon + 1);
    }
    if (address.host.empty())
        return false;
    for (char c : address.host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@')
            return false;
    if (!port_text.empty())
    {
        if (port_text.size() > 5)
            return false;
        for (char c : port_text)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        address.port = std::atoi(port_text.c_str());
        if (address.port < 1 || address.port > 65535)
            return false;
    }

    const bool v6 = address.host.find(':') != std::string::npos;
    std::string path = url.substr(authority_end);
    const size_t fragment = path.find('#');
    if (fragment != std::string::npos)
        path.erase(fragment);
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    address.request_url = "rtsp://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
                          std::to_string(address.port) + path;
    *out = address;
    return true;
}

std::string ResolveControl(const std::string& base, const std::string& control)
{
    if (control.empty() || control == "*")
        return base;
    if (IsRtspUrl(control))
        return control;
    if (!base.empty() && base.back() == '/')
        return base + (control[0] == '/' ? control.substr(1) : control);
    return base + (control[0] == '/' ? "" : "/") + control;
}
