#include "Session_AVReal.h"

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

int Session_AVRealResize::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    int width = 0;
    int height = 0;
    bool read = call.read_keys("real_resize", [&] {
        using namespace JsoncppHelper;
        const Json::Value& request = call.request;
        return get_string(request, "sessid", sessid) == 0 && get_int_strict(request, "width", width) == 0 &&
               get_int_strict(request, "height", height) == 0;
    });
    if (!read)
        return -1;

    // The session keeps the size within what the frame port serves.
    PlayerSessions::instance()->frames.real_resize(sessid, width, height);
    call.reply["data"] = Json::Value();
    return 0;
}
