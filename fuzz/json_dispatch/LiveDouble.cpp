// `live` of the command dispatch fuzz target: no pipeline and no streamed reply, so the
// command answers as with no stream to play. Its body is read with real_play's keys, which
// the other commands cover.
#include "JsonCommandCall.h"
#include "Session_VideoStreamHttpFLV.h"
#include "av_player/PipelineFactory.h"

PipelineFactory* ClassIdPipelineFactory()
{
    return nullptr;
}

Session_VideoStreamHttpFLV::Session_VideoStreamHttpFLV(PipelineFactory* factory, LiveFlvTimings timings)
    : factory_(factory), timings_(timings)
{
}

int Session_VideoStreamHttpFLV::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.code = SESS_ERR_PARAMETER;
    return -1;
}
