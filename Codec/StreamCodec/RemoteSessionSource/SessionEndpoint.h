// The endpoint of a SessionVideoV2 server: where an opening call of the adapter goes, and how
// it goes into a proxy string. Host and port come from the page's request (cascade URL,
// ipaddr, port), so they are checked before they are formatted: no blank, quote or colon can
// slip an endpoint option or a second endpoint in.
#pragma once

#include <string>

#include "Utils/StreamRecords.h"

namespace session_endpoint {

// Where an opening call goes.
struct Target
{
    std::string host;
    int port = 0;
    int cascade_type = 0;     // type of the last cascade URL that parsed
    bool child = false;       // start a child stream process and play through it on 127.0.0.1
    bool imos_shell = false;  // the child is the IMOS shell program (live IMOS requests)
};

// The server that the request's cascade URL names, else its ipaddr and port. A URL that does
// not parse leaves `cascade_type` (the adapter's, from its last call) as it was. Cascade type
// 20007 asks for a child stream process, which serves loopback only, whatever host the URL
// names; its port is the one the child is started on. `live`: the call is realdata_play.
Target Resolve(const StreamOpenParam& request, int cascade_type, bool live);

// A dotted IPv4 address or a host name: letters, digits, '.', '-', '_', at most 253
// characters, not starting with '-'.
bool IsSafeHost(const std::string& host);

// 1 to 65535.
bool IsValidPort(int port);

// "sess_video_v2:tcp -h <host> -p <port>"; empty when host or port fails the checks above.
std::string ProxyText(const std::string& host, int port);

}  // namespace session_endpoint
