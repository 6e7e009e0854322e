// The members of a command that name a stream and a recorded range, read with the forgiving
// readers as real_play, live, record_play and download_start do: a missing member reads as 0 or the
// empty text, and the command goes on.
#pragma once

#include <json/json.h>

#include "Utils/StreamRecords.h"

// protocol, ipaddr, port, channel, (stream,) user_name, user_pwd, chann_sn and url.
void ReadStreamRequest(const Json::Value& request, bool with_stream, StreamOpenParam* param);

// rec_type (2 when it cannot be read), start_time and end_time.
void ReadRecordRange(const Json::Value& request, RecordQueryParam* condition);

// True when the range can be played (both times readable, the end not before the start);
// otherwise logs that `command` is refused for it. The request itself is logged already.
bool HasPlayableRange(const char* command, const RecordQueryParam& condition);
