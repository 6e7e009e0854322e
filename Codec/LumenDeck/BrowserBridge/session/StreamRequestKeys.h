// The request keys that name a stream, as `real_play` reads them and `live` reads them when the
// page names its own stream. Every key is optional: a missing one reads as 0 or the empty text.
#pragma once

#include <json/json.h>

#include "Utils/StreamRecords.h"

// protocol, ipaddr, port, channel, stream, user_name, user_pwd, chann_sn and url of `request`.
// The JSON library may throw on values it cannot convert; callers read inside ReadCommandKeys.
void ReadStreamRequestKeys(const Json::Value& request, StreamOpenParam* param);
