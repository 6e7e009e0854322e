#include "Session_AVReal.h"

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

int Session_AVRealStop::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    if (!call.read_keys("real_stop", [&] { return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0; }))
        return -1;

    call.reply["data"] = Json::Value();
    PlayerSessions::instance()->live.real_stop(sessid);
    return 0;
}
