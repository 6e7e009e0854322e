#include "StreamRequestKeys.h"

#include "Utils/JsoncppHelper.h"

void ReadStreamRequestKeys(const Json::Value& request, StreamOpenParam* param)
{
    using namespace JsoncppHelper;
    get_int(request, "protocol", param->protocol);
    get_string_or(request, "ipaddr", param->ipaddr, "");
    get_int(request, "port", param->port);
    get_int(request, "channel", param->channel);
    get_int(request, "stream", param->stream);
    get_string_or(request, "user_name", param->user_name, "");
    get_string_or(request, "user_pwd", param->user_pwd, "");
    get_string_or(request, "chann_sn", param->chann_sn, "");
    get_string_or(request, "url", param->url, "");
}
