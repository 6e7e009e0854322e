#include "Session_AVReal.h"

#include "CommandKeys.h"
#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRealResize::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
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
    int width = 0;
    int height = 0;
    bool read = ReadCommandKeys("real_resize", [&] {
        using namespace JsoncppHelper;
        return get_string(request, "sessid", sessid) == 0 && get_int_strict(request, "width", width) == 0 &&
               get_int_strict(request, "height", height) == 0;
    });
    if (!read)
        return -1;

    code = SESS_ERR_SUCCESS;
    // The registry keeps the size within what the frame port serves.
    AVPlayerProxy::instance()->real_resize(sessid, width, height);
    reply["data"] = Json::Value();
    return 0;
}
