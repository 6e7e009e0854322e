#include "Session_AVReal.h"

#include <vector>

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

int Session_AVRealPTZControl::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    int ptz_command = 0;
    int stop_flag = 0;
    int index = 0;
    int speed = 0;
    bool read = call.read_keys("real_ptz_control", [&] {
        using namespace JsoncppHelper;
        const Json::Value& request = call.request;
        return get_string(request, "sessid", sessid) == 0 && get_int_strict(request, "command", ptz_command) == 0 &&
               get_int_strict(request, "stop_flag", stop_flag) == 0 && get_int_strict(request, "index", index) == 0 &&
               get_int_strict(request, "speed", speed) == 0;
    });
    if (!read)
        return -1;

    PlayerSessions::instance()->live.real_ptz_control(sessid, ptz_command, stop_flag, index, speed, std::vector<int>());
    call.reply["data"] = Json::Value();
    return 0;
}
