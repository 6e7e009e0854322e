#include "Session_Version.h"

#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"

int Session_Version::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    Json::Value request;
    Json::Value reply;
    int code = SESS_ERR_UNSET;
    reply["method"] = command;
    HttpSess_Helper scope(body, request, reply, carrier, code);
    if (code != SESS_ERR_SUCCESS)
        return -1;

    Json::Value data(Json::objectValue);
    data["sn"] = kSerial;
    data["product_name"] = kProductName;
    data["version"] = kVersion;
    data["build_date"] = kBuildDate;
    Json::Value capability(Json::arrayValue);
    capability.append("video");
    capability.append("talkback");
    data["capability"] = capability;
    reply["data"] = data;
    code = SESS_ERR_SUCCESS;
    return 0;
}
