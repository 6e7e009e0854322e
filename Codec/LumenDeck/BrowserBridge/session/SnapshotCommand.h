// The snapshot commands (real_snap, record_snap): `sessid` (required) and `file_path`
// (optional), one registry call, and the JPEG as a data URL in `data`.
#pragma once

#include <string>
#include <vector>

#include "JsonCommandCall.h"
#include "SessionReplies.h"
#include "Utils/JsoncppHelper.h"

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
    // The player also writes the picture to file_path when that is a path it may write.
    snap(sessid, file_path, &jpeg);
    call.reply["data"] = JpegDataUrl(jpeg);
    return 0;
}
