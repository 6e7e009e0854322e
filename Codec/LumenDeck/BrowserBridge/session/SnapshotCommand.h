// The snapshot commands (real_snap, record_snap): `sessid` (required) and `file_path`
// (optional), one registry call, and the JPEG as a data URL in `data`.
#pragma once

#include <string>
#include <vector>

#include "HttpSessErrorCode.h"
#include "JsonCommandCall.h"
#include "SessionReplies.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/SnapshotFile.h"

// `snap(sessid, file_path, &jpeg)` is the registry call.
template <class Snap>
int SnapshotCommand(const std::string& command, std::string& body, ReplyCarrier& carrier, Snap snap)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    std::string file_path;
    bool read = call.read_keys(command.c_str(), [&] {
        if (JsoncppHelper::get_string(call.request, "sessid", sessid) != 0)
            return false;
        JsoncppHelper::get_string(call.request, "file_path", file_path);  // optional
        return true;
    });
    if (!read)
        return -1;
    std::vector<unsigned char> jpeg;
    // The file is written here rather than by the player, so the reply can tell whether it was.
    snap(sessid, std::string(), &jpeg);
    if (!file_path.empty() && (jpeg.empty() || snapshot_file::Write(file_path, jpeg) != 0))
    {
        // Nothing was written; the picture itself still goes back.
        call.code = SESS_ERR_FILE_NOT_WRITTEN;
        call.reply["message"] = "snapshot file not written";
    }
    call.reply["data"] = JpegDataUrl(jpeg);
    return 0;
}
