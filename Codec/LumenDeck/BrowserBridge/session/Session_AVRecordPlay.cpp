#include "Session_AVRecord.h"

#include "JsonCommandCall.h"
#include "SessionReplies.h"
#include "StreamRequestKeys.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

int Session_AVRecordPlay::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.reply["data"]["sessid"] = "";
    int seq = 0;
    StreamOpenParam request;
    RecordQueryParam condition;
    // Every key is optional; the times are checked below.
    bool read = call.read_keys("record_play", [&] {
        JsoncppHelper::get_int(call.request, "seq", seq);
        ReadStreamRequest(call.request, false, &request);
        ReadRecordRange(call.request, &condition);
        // A media file needs no time range; any other source a range it can play.
        return request.protocol == PROTOCOL_STANDARD_FILE || HasPlayableRange("record_play", condition);
    });
    if (!read)
        return -1;

    std::string sessid;
    int error = 0;
    int rc = PlayerSessions::instance()->record.record_play(request, condition, &sessid, &error);
    if (rc < 0 || error != 0)
    {
        call.code = error == SessionLimit::kErrorSessionLimit ? SESS_ERR_SESSION_LIMIT : SESS_ERR_PLAYER;
        return -1;
    }
    Json::Value data(Json::objectValue);
    data["seq"] = seq;
    data["sessid"] = sessid;
    data["url"] = FrameUrl(sessid);
    call.reply["data"] = data;
    return 0;
}
