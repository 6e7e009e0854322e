// The endpoint of a SessionVideoV2 server as it goes into a proxy string. Host and port come
// from outside (the page's cascade URL, ipaddr and port; the talkback server the management
// server names), so they are checked before they are formatted: no blank, quote or colon can
// slip an endpoint option or a second endpoint in.
#pragma once

#include <string>

namespace session_endpoint {

// A dotted IPv4 address or a host name: letters, digits, '.', '-', '_', at most 253
// characters, not starting with '-'.
bool IsSafeHost(const std::string& host);

// 1 to 65535.
bool IsValidPort(int port);

// "sess_video_v2:tcp -h <host> -p <port>"; empty when host or port fails the checks above.
std::string ProxyText(const std::string& host, int port);

}  // namespace session_endpoint
