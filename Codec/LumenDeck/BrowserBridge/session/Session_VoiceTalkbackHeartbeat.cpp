#include "Session_VoiceTalkback.h"

#include <vector>

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_stream/AVStreamAttemper.h"

int Session_VoiceTalkbackHeartbeat::handle_command(const std::string& command, std::string& body,
                                                   ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::vector<std::string> channels;  // a string, or the strings of an array
    if (!call.read_keys("talkback_heartbeat",
                        [&] { return JsoncppHelper::get_string_list(call.request, "chann_sn", channels) == 0; }))
        return -1;
    AVStreamAttemper::instance()->heartbeat(&channels);
    return 0;
}
