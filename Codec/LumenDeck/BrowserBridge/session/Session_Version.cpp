#include "Session_Version.h"

#include "JsonCommandCall.h"

int Session_Version::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    if (!call.parsed())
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
    call.reply["data"] = data;
    return 0;
}
