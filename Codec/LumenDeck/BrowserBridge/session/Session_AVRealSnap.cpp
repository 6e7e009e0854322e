#include "Session_AVReal.h"

#include <vector>

#include "Base64.h"
#include "HttpSessErrorCode.h"
#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"
#include "av_player/SnapshotFile.h"

int Session_AVRealSnap::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string sessid;
    std::string file_path;
    bool read = call.read_keys("real_snap", [&] {
        if (JsoncppHelper::get_string(call.request, "sessid", sessid) != 0)
            return false;
        JsoncppHelper::get_string(call.request, "file_path", file_path);  // optional
        return true;
    });
    if (!read)
        return -1;

    std::vector<unsigned char> jpeg;
    // The file is written here rather than by the player, so the reply can tell whether it was.
    AVPlayerProxy::instance()->real_snap(sessid, std::string(), &jpeg);
    if (!file_path.empty() && (jpeg.empty() || snapshot_file::Write(file_path, jpeg) != 0))
    {
        // Nothing was written; the picture itself still goes back.
        call.code = SESS_ERR_FILE_NOT_WRITTEN;
        call.reply["message"] = "snapshot file not written";
    }

    const int n = static_cast<int>(jpeg.size());
    std::vector<char> encoded(static_cast<size_t>(n) * 2 + 1024, 0);
    Base64Encode(encoded.data(), static_cast<int>(encoded.size()), jpeg.data(), n);
    call.reply["data"] = std::string("data:image/jpg;base64,") + encoded.data();
    return 0;
}
