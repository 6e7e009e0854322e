#include "Session_AVReal.h"

#include <ace/Log_Msg.h>

#include "HttpSessErrorCode.h"
#include "JsonCommandCall.h"
#include "SessionReplies.h"
#include "StreamRequestKeys.h"
#include "Utils/Configure.h"
#include "Utils/JsoncppHelper.h"
#include "Utils/TextUtils.h"
#include "Utils/UrlScheme.h"
#include "av_player/PlayerSessions.h"

int Session_AVRealPlay::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.reply["data"]["sessid"] = "";
    int seq = 0;
    StreamOpenParam param;
    // Every key is optional: a missing one reads as 0 or the empty text.
    bool read = call.read_keys("real_play", [&] {
        JsoncppHelper::get_int(call.request, "seq", seq);
        ReadStreamRequest(call.request, true, &param);
        return true;
    });
    if (!read)
        return -1;
    if (LiveSourceRefusesUrl(param.protocol, param.url))
    {
        // The source would refuse it in the child, and the page would wait for pictures that
        // never come.
        ACE_ERROR((LM_ERROR, "%D real_play refused: protocol %d does not play %s\n", param.protocol,
                   RedactUrlsInText(param.url).c_str()));
        call.code = SESS_ERR_PLAYER;
        return -1;
    }

    std::string sessid;
    int error = 0;
    int rc = PlayerSessions::instance()->live.real_play(param, &sessid, &error);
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
