// The commands on a playing recorded session: stop, pause, resume, seek by position or by
// absolute time, and what the position and the absolute time are.
#include "Session_AVRecord.h"

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

namespace {

// The commands that name a session and nothing else; `call_registry` is made with it.
template <class Call>
int SessionOnly(const std::string& command, std::string& body, ReplyCarrier& carrier, Call call_registry)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    if (!call.read_keys(command.c_str(),
                        [&] { return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0; }))
        return -1;
    call.reply["data"] = Json::Value();
    call_registry(&PlayerSessions::instance()->record, sessid, call.reply);
    return 0;
}

}  // namespace

int Session_AVRecordStop::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SessionOnly(command, body, carrier,
                       [](RecordSessions* r, const std::string& id, Json::Value&) { r->record_stop(id); });
}

int Session_AVRecordPause::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SessionOnly(command, body, carrier,
                       [](RecordSessions* r, const std::string& id, Json::Value&) { r->record_pause(id); });
}

int Session_AVRecordResume::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SessionOnly(command, body, carrier,
                       [](RecordSessions* r, const std::string& id, Json::Value&) { r->record_resume(id); });
}

int Session_AVRecordGetPos::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    // Only reads: the position and the length in milliseconds (0 and 0 for an unknown session).
    return SessionOnly(command, body, carrier, [](RecordSessions* r, const std::string& id, Json::Value& reply) {
        int pos = 0;
        int length = 0;
        r->record_get_pos(id, &pos);
        r->record_get_length(id, &length);
        Json::Value data(Json::objectValue);
        data["pos"] = pos;
        data["length"] = length;
        reply["data"] = data;
    });
}

int Session_AVRecordGetAbstime::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SessionOnly(command, body, carrier, [](RecordSessions* r, const std::string& id, Json::Value& reply) {
        std::string abstime;
        r->record_get_abstime(id, &abstime);
        reply["data"] = Json::Value(Json::objectValue);
        reply["data"]["abstime"] = abstime;
    });
}

int Session_AVRecordSetPos::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    int pos = 0;
    bool read = call.read_keys("record_set_pos", [&] {
        return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0 &&
               JsoncppHelper::get_int(call.request, "pos", pos) == 0;
    });
    if (!read)
        return -1;
    call.reply["data"] = Json::Value();
    PlayerSessions::instance()->record.record_set_pos(sessid, pos);
    return 0;
}

int Session_AVRecordSetAbstime::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    std::string abstime;
    bool read = call.read_keys("record_set_abstime", [&] {
        return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0 &&
               JsoncppHelper::get_string(call.request, "abstime", abstime) == 0;
    });
    if (!read)
        return -1;
    call.reply["data"] = Json::Value();
    PlayerSessions::instance()->record.record_set_abstime(sessid, abstime);
    return 0;
}
