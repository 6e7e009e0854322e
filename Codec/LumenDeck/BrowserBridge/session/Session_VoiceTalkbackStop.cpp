#include "Session_VoiceTalkback.h"

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_stream/AVStreamAttemper.h"

bool ReadTalkbackKeys(JsonCommandCall& call, const char* command, std::string* token, std::string* cms_url,
                      std::string* chann_sn)
{
    return call.read_keys(command, [&] {
        using namespace JsoncppHelper;
        const Json::Value& request = call.request;
        return get_string(request, "token", *token) == 0 && get_string(request, "cms_url", *cms_url) == 0 &&
               get_string(request, "chann_sn", *chann_sn) == 0;
    });
}

int Session_VoiceTalkbackStop::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string token, cms_url, chann_sn;
    // Only chann_sn is used, but the three keys are required.
    if (!ReadTalkbackKeys(call, "talkback_stop", &token, &cms_url, &chann_sn))
        return -1;
    AVStreamAttemper::instance()->stop(chann_sn);  // an unknown channel is no failure
    return 0;
}
