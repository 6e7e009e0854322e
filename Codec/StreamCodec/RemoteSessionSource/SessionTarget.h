// Where an opening call of the Ice source adapter goes: the server a request's cascade URL
// names, else its ipaddr and port, or a child stream process on 127.0.0.1.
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

}  // namespace session_endpoint
