#include "Session_AVRecord.h"

#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

namespace {
const int kDefaultRecType = 2;
const size_t kDateLength = 10;  // YYYY-MM-DD
}  // namespace

int Session_AVRecordQuery::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.reply["data"]["sessid"] = "";
    StreamOpenParam request;
    RecordQueryParam condition;
    bool read = call.read_keys("record_query", [&] {
        using namespace JsoncppHelper;
        const Json::Value& r = call.request;
        if (get_int_strict(r, "protocol", request.protocol) != 0 || get_string(r, "ipaddr", request.ipaddr) != 0 ||
            get_int_strict(r, "port", request.port) != 0 || get_string(r, "chann_sn", request.chann_sn) != 0)
            return false;
        condition.rec_type = kDefaultRecType;
        get_int_strict(r, "rec_type", condition.rec_type);
        std::string date;
        get_string(r, "date", date);
        if (date.size() < kDateLength)
            return false;
        condition.start_time = date + " 00:00:00";
        condition.end_time = date + " 23:59:59";
        return true;
    });
    if (!read)
        return -1;

    std::string sheet;
    int error = 0;
    int rc = PlayerSessions::instance()->record.record_query(request, condition, &sheet, &error);
    if (rc < 0 || error != 0)
    {
        call.code = SESS_ERR_PLAYER;
        return -1;
    }
    call.reply["data"]["sheet"] = sheet;
    return 0;
}
