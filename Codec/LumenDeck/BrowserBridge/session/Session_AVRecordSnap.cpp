#include "Session_AVRecord.h"

#include <vector>

#include "JsonCommandCall.h"
#include "SessionReplies.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"

int Session_AVRecordSnap::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    std::string file_path;
    bool read = call.read_keys("record_snap", [&] {
        if (JsoncppHelper::get_string(call.request, "sessid", sessid) != 0)
            return false;
        JsoncppHelper::get_string(call.request, "file_path", file_path);  // optional
        return true;
    });
    if (!read)
        return -1;

    call.reply["data"] = Json::Value();
    std::vector<unsigned char> jpeg;
    // The player also writes the picture to file_path when that is a path it may write.
    AVPlayerProxy::instance()->record_snap(sessid, file_path, &jpeg);
    call.reply["data"] = JpegDataUrl(jpeg);
    return 0;
}
