/*
 * Picks the protocol that chooses a stream's source: a long cascade URL may override the requested
 * one, and the strategy may then divert the request to the child process.
 */
#include "StreamRouting.h"

#include "Codec/Ix_CodecStreamPlayer.h"
#include "Utils/CascadeUrl.h"

const char* const STREAM_PROCESS_CASCADE = "cascade://127.0.0.1:0:20007:0";

int RouteStreamRequest(int strategy, const StreamOpenParam& request, StreamOpenParam* routed)
{
    *routed = request;
    int effective = request.protocol;
    if (request.cascade.size() > kCascadeParseMinLength)
    {
        int type = 0;
        if (ParseCascadeUrl(request.cascade, nullptr, nullptr, &type) == 0)
            effective = type;
    }
    // Already bound for the session source, so its own cascade stays.
    if (effective == PROTOCOL_ICE_SESSION)
        return effective;
    // The second case tests the requested protocol, not the cascade's type.
    const bool to_child = strategy == STREAM_STRATEGY_ALL ||
                          (strategy == STREAM_STRATEGY_DAHUA && request.protocol == PROTOCOL_DAHUA);
    if (to_child)
    {
        routed->cascade = STREAM_PROCESS_CASCADE;
        effective = PROTOCOL_ICE_SESSION;
    }
    return effective;
}
