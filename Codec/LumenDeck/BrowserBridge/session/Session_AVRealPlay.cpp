#include "Session_AVReal.h"

#include "HttpSessErrorCode.h"
#include "JsonCommandCall.h"
#include "StreamRequestKeys.h"
#include "Utils/Configure.h"
#include "Utils/JsoncppHelper.h"
#include "Utils/TextUtils.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRealPlay::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.reply["data"]["sessid"] = "";
    int seq = 0;
    StreamOpenParam param;
    // Every key is optional: a missing one reads as 0 or the empty text.
    bool read = call.read_keys("real_play", [&] {
        using namespace JsoncppHelper;
        const Json::Value& request = call.request;
        get_int(request, "seq", seq);
        ReadStreamRequestKeys(request, &param);
        return true;
    });
    if (!read)
        return -1;

    std::string sessid;
    int error = 0;
    int rc = AVPlayerProxy::instance()->real_play(param, &sessid, &error);
    if (rc < 0 || error != 0)
    {
        call.code = SESS_ERR_PLAYER;
        return -1;
    }
    const int video_port = Configure::instance()->get_int("LISTEN", "video_port", 0);
    Json::Value data(Json::objectValue);
    data["seq"] = seq;
    data["sessid"] = sessid;
    data["url"] = "http://127.0.0.1:" + IntToString(video_port) + "/lumendeck/real_frames?sessid=" + sessid;
    call.reply["data"] = data;
    return 0;
}
