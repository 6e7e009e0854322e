// Fuzz target: arbitrary text as a request's cascade field. It is parsed as the stream player
// and RemoteSessionSource parse it, routed under every stream strategy, and the endpoint a
// proxy would be made for is built from the parsed host and port: that text must never carry
// more than the one endpoint.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "SessionEndpoint.h"
#include "Utils/CascadeUrl.h"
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
    }
    return 0;
}
