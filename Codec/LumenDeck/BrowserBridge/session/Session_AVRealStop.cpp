#include "Session_AVReal.h"

#include "CommandKeys.h"
#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRealStop::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    Json::Value request;
    Json::Value reply;
    int code = SESS_ERR_UNSET;
    reply["method"] = command;
    HttpSess_Helper scope(body, request, reply, carrier, code);
    if (code != SESS_ERR_SUCCESS)
        return -1;

    code = SESS_ERR_PARAMETER;
    std::string sessid;
    if (!ReadCommandKeys("real_stop", [&] { return JsoncppHelper::get_string(request, "sessid", sessid) == 0; }))
        return -1;

    reply["data"] = Json::Value();
    code = SESS_ERR_SUCCESS;
    AVPlayerProxy::instance()->real_stop(sessid);
    return 0;
}
