// BrowserBridge's client of a SessionVideoV2 server for recorded video. The system uses one
// of its calls: the record list of a record query, asked of the server at the request's own
// ipaddr and port. Recorded playback and its control go through MediaPipeline's stream player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Ice/Communicator.h>

#include "Utils/StreamRecords.h"

// What the recorded player needs for a record query: the recordings in a range.
class RecordQueryClient
{
public:
    virtual ~RecordQueryClient() {}
    // Appends every recording found to *found; 0 on success, negative on failure (a refused
    // endpoint, an Ice failure or time-out, or the server's own negative result).
    virtual int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                             std::vector<RecordFileInfo>* found) = 0;
};

class IceVideoPlayer : public RecordQueryClient
{
public:
    // `communicator` gives the communicator to call through (asked only once the endpoint has
    // passed its checks); `timeout_ms` bounds the whole call (Ice's invocation time-out);
    // connecting is bounded by the communicator's settings.
    typedef std::function<Ice::CommunicatorPtr()> Communicator;
    IceVideoPlayer(Communicator communicator, int timeout_ms);

    // queryRecord on "sess_video_v2" at the request's ipaddr and port, checked before they go
    // into the proxy string. Failures are logged "SessionVideoPrx->query_record(...)".
    int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                     std::vector<RecordFileInfo>* found) override;

private:
    Communicator communicator_;
    int timeout_ms_;
    std::string host_;
    int port_ = 0;
};
