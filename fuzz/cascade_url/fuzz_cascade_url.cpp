// Fuzz target: arbitrary text as a request's cascade field. It is parsed as the stream player
// and RemoteSessionSource parse it, routed under every stream strategy, resolved to the server
// an opening call goes to, and the endpoint a proxy would be made for is built from the parsed
// host and port: that text must never carry more than the one endpoint.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "SessionTarget.h"
#include "StreamRouting.h"
#include "Utils/CascadeUrl.h"
#include "Utils/SessionEndpoint.h"
#include "Utils/StreamRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host = "unchanged";
    int port = -7;
    int type = -7;
    if (ParseCascadeUrl(text, &host, &port, &type) == 0)
    {
        const std::string endpoint = session_endpoint::ProxyText(host, port);
        if (!endpoint.empty())
        {
            const std::string expected = "sess_video_v2:tcp -h " + host + " -p " + std::to_string(port);
            if (endpoint != expected || host.find_first_of(" \t\r\n\":") != std::string::npos)
                abort();
        }
    }
    else if (host != "unchanged" || port != -7 || type != -7)
    {
        abort();  // a refused URL leaves the outputs alone
    }
    StreamOpenParam request;
    request.protocol = size > 0 ? data[0] : 0;
    request.cascade = text;
    for (int strategy : {int(STREAM_STRATEGY_DIRECT), int(STREAM_STRATEGY_ALL), int(STREAM_STRATEGY_DAHUA), 7})
    {
        StreamOpenParam routed;
        int effective = RouteStreamRequest(strategy, request, &routed);
        if (strategy == STREAM_STRATEGY_ALL && effective != PROTOCOL_ICE_SESSION)
            abort();  // everything goes through the child or a video service
        for (bool live : {true, false})
        {
            const session_endpoint::Target target = session_endpoint::Resolve(routed, 0, live);
            if (target.child && target.host != "127.0.0.1")
                abort();  // a child stream process serves loopback only
            if (target.imos_shell && (!live || !target.child))
                abort();
            const std::string endpoint = session_endpoint::ProxyText(target.host, target.port);
            if (!endpoint.empty() && endpoint.find_first_of("\"\t\r\n:", endpoint.find("-h ")) !=
                                         std::string::npos)
                abort();  // one endpoint, no option slipped in
        }
    }
    return 0;
}
