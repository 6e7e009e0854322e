// The live FLV command: `live` answers with an HTTP-FLV stream on the page's own connection,
// of the stream the page names (the keys of real_play) or else of the [LIVE] test source. With
// neither it answers "parameter fail"; a stream counts against [LIMIT] max_sessions like every
// other session, and past it the answer is "too many sessions" (-40).
//
// The handler runs on the request's connection thread for the whole stream: it replies on its
// carrier with a streamed body (the command port sends it, chunked) and moves what its
// VideoStreamPublisher packs into that body until the page goes away, the stream ends, or the
// page stops reading.
#pragma once

#include <cstddef>
#include <string>

#include "ISession.h"
#include "VideoStreamPublisher.h"
#include "av_player/PipelineFactory.h"

struct LiveFlvTimings
{
    size_t unread_limit = 262144;  // unread body bytes beyond which nothing more is written
    int look_ms = 250;             // how often the session looks at the page, its progress, the stream
    int unread_waits = 40;         // looks in a row at a full body the page takes nothing from: the end
    int silent_ms = 10000;         // ends a stream that has brought no frame for this long
    PublisherLimits queue;
};

class Session_VideoStreamHttpFLV : public ISession
{
public:
    explicit Session_VideoStreamHttpFLV(PipelineFactory* factory = ClassIdPipelineFactory(),
                                        LiveFlvTimings timings = LiveFlvTimings());

    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;

    // Which stream a request body asks for: the page's own when it names an ipaddr or a url,
    // else the [LIVE] test source. False when there is neither.
    static bool ChooseStream(const std::string& body, StreamOpenParam* request);

    // Streams `request` as FLV through `carrier` until the end; 0.
    int stream(const StreamOpenParam& request, ReplyCarrier& carrier) const;

private:
    PipelineFactory* const factory_;
    const LiveFlvTimings timings_;
};
