#include "StreamRequestKeys.h"

#include <ace/Log_Msg.h>

#include "Utils/JsoncppHelper.h"
#include "av_player/RecordDaySheet.h"

namespace {
const int kDefaultRecType = 2;
}  // namespace

void ReadStreamRequest(const Json::Value& r, bool with_stream, StreamOpenParam* p)
{
    using namespace JsoncppHelper;
    get_int(r, "protocol", p->protocol);
    get_string_or(r, "ipaddr", p->ipaddr, "");
    get_int(r, "port", p->port);
    get_int(r, "channel", p->channel);
    if (with_stream)
        get_int(r, "stream", p->stream);
    get_string_or(r, "user_name", p->user_name, "");
    get_string_or(r, "user_pwd", p->user_pwd, "");
    get_string_or(r, "chann_sn", p->chann_sn, "");
    get_string_or(r, "url", p->url, "");
}

void ReadRecordRange(const Json::Value& r, RecordQueryParam* c)
{
    using namespace JsoncppHelper;
    if (get_int(r, "rec_type", c->rec_type) != 0)
        c->rec_type = kDefaultRecType;
    get_string_or(r, "start_time", c->start_time, "");
    get_string_or(r, "end_time", c->end_time, "");
}

bool HasPlayableRange(const char* command, const RecordQueryParam& condition)
{
    if (record_times::IsPlayableRange(condition))
        return true;
    ACE_DEBUG((LM_INFO, "%D %s refused: no range to play (a time that cannot be read, or the end before the start)\n",
               command));
    return false;
}
