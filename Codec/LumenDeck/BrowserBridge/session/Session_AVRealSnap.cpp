#include "Session_AVReal.h"

#include <vector>

#include "Base64.h"
#include "JsonCommandCall.h"
#include "Utils/JsoncppHelper.h"
#include "av_player/AVPlayerProxy.h"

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
    // The player also writes the picture to file_path when that is a path it may write.
    AVPlayerProxy::instance()->real_snap(sessid, file_path, &jpeg);

    const int n = static_cast<int>(jpeg.size());
    std::vector<char> encoded(static_cast<size_t>(n) * 2 + 1024, 0);
    Base64Encode(encoded.data(), static_cast<int>(encoded.size()), jpeg.data(), n);
    call.reply["data"] = std::string("data:image/jpg;base64,") + encoded.data();
    return 0;
}
