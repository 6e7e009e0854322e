/*
 * Chooses the server for an opening call from the cascade URL or the plain address, then overrides
 * the host when a child is wanted.
 */
#include "SessionTarget.h"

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
    // Tests the type carried over from earlier calls too, so a request without a usable URL can
    // still ask for a child.
    if (target.cascade_type > 0 && target.cascade_type == PROTOCOL_STREAM_PROCESS)
    {
        target.child = true;
        target.host = kLocalHost;
        target.imos_shell = live && request.protocol == PROTOCOL_IMOS;
    }
    return target;
}

}  // namespace session_endpoint
