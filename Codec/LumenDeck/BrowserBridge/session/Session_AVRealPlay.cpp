#include "Session_AVReal.h"

#include "CommandKeys.h"
#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"
#include "Utils/Configure.h"
#include "Utils/JsoncppHelper.h"
#include "Utils/TextUtils.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRealPlay::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    Json::Value request;
    Json::Value reply;
    int code = SESS_ERR_UNSET;
    reply["method"] = command;
    reply["data"]["sessid"] = "";
    HttpSess_Helper scope(body, request, reply, carrier, code);
    if (code != SESS_ERR_SUCCESS)
        return -1;

    code = SESS_ERR_PARAMETER;
    int seq = 0;
    StreamOpenParam param;
    // Every key is optional: a missing one reads as 0 or the empty text.
    bool read = ReadCommandKeys("real_play", [&] {
        using namespace JsoncppHelper;
        get_int(request, "seq", seq);
        get_int(request, "protocol", param.protocol);
        get_string_or(request, "ipaddr", param.ipaddr, "");
        get_int(request, "port", param.port);
        get_int(request, "channel", param.channel);
        get_int(request, "stream", param.stream);
        get_string_or(request, "user_name", param.user_name, "");
        get_string_or(request, "user_pwd", param.user_pwd, "");
        get_string_or(request, "chann_sn", param.chann_sn, "");
        get_string_or(request, "url", param.url, "");
        return true;
    });
    if (!read)
        return -1;

    code = SESS_ERR_SUCCESS;
    std::string sessid;
    int error = 0;
    int rc = AVPlayerProxy::instance()->real_play(param, &sessid, &error);
    if (rc < 0 || error != 0)
    {
        code = SESS_ERR_PLAYER;
        return -1;
    }
    const int video_port = Configure::instance()->get_int("LISTEN", "video_port", 0);
    Json::Value data(Json::objectValue);
    data["seq"] = seq;
    data["sessid"] = sessid;
    data["url"] = "http://127.0.0.1:" + IntToString(video_port) + "/lumendeck/real_frames?sessid=" + sessid;
    reply["data"] = data;
    return 0;
}
