#include "Session_AVDownload.h"

#include "JsonCommandCall.h"
#include "StreamRequestKeys.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/PlayerSessions.h"

int Session_AVDownloadStart::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    call.reply["data"]["sessid"] = "";
    int seq = 0;
    StreamOpenParam request;
    RecordQueryParam condition;
    std::string file_path;
    bool read = call.read_keys("download_start", [&] {
        JsoncppHelper::get_int(call.request, "seq", seq);
        ReadStreamRequest(call.request, false, &request);
        ReadRecordRange(call.request, &condition);
        JsoncppHelper::get_string_or(call.request, "file_path", file_path, "");
        // Whatever the protocol, a download needs a range it can play.
        return HasPlayableRange("download_start", condition);
    });
    if (!read)
        return -1;

    std::string sessid;
    int error = 0;
    int rc = PlayerSessions::instance()->download.download_start(request, condition, file_path, &sessid, &error);
    if (rc < 0 || error != 0)
    {
        call.code = error == SessionLimit::kErrorSessionLimit ? SESS_ERR_SESSION_LIMIT : SESS_ERR_PLAYER;
        return -1;
    }
    Json::Value data(Json::objectValue);
    data["seq"] = seq;
    data["sessid"] = sessid;
    call.reply["data"] = data;
    return 0;
}

int Session_AVDownloadStatus::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    if (!call.read_keys("download_status",
                        [&] { return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0; }))
        return -1;
    call.reply["data"] = Json::Value();
    int status = 0;
    int progress = 0;
    PlayerSessions::instance()->download.download_status(sessid, &status, &progress);
    Json::Value data(Json::objectValue);
    data["progress"] = progress;
    data["status"] = status;
    call.reply["data"] = data;
    return 0;
}

int Session_AVDownloadStop::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    if (!call.read_keys("download_stop",
                        [&] { return JsoncppHelper::get_string(call.request, "sessid", sessid) == 0; }))
        return -1;
    call.reply["data"] = Json::Value();
    PlayerSessions::instance()->download.download_stop(sessid);
    return 0;
}
