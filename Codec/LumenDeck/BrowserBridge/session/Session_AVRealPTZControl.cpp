#include "Session_AVReal.h"

#include "CommandKeys.h"
#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRealPTZControl::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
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
    int ptz_command = 0;
    int stop_flag = 0;
    int index = 0;
    int speed = 0;
    bool read = ReadCommandKeys("real_ptz_control", [&] {
        using namespace JsoncppHelper;
        return get_string(request, "sessid", sessid) == 0 && get_int_strict(request, "command", ptz_command) == 0 &&
               get_int_strict(request, "stop_flag", stop_flag) == 0 && get_int_strict(request, "index", index) == 0 &&
               get_int_strict(request, "speed", speed) == 0;
    });
    if (!read)
        return -1;

    code = SESS_ERR_SUCCESS;
    AVPlayerProxy::instance()->real_ptz_control(sessid, ptz_command, stop_flag, index, speed, std::vector<int>());
    reply["data"] = Json::Value();
    return 0;
}
