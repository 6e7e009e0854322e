// The parts of an rtsp:// URL the client needs: where to connect, what to ask for, and the
// login it carries.
#pragma once

#include <string>

struct RtspAddress
{
    std::string host;         // without brackets for IPv6 literals
    int port = 554;
    std::string request_url;  // the URL as sent in requests: scheme, host, port and path, no login
    std::string user;         // percent-decoded
    std::string password;     // percent-decoded
};

// False (and `out` untouched) unless `url` begins with rtsp:// in any case and names a host
// and a port in 1..65535.
bool ParseRtspAddress(const std::string& url, RtspAddress* out);

// `base` with a control attribute of the session description applied: absolute controls stand
// as they are, "*" or an empty one names the base, others are appended after one "/".
std::string ResolveControl(const std::string& base, const std::string& control);
