#include "SessionReplies.h"

#include "Base64.h"
#include "Utils/Configure.h"
#include "Utils/TextUtils.h"

std::string FrameUrl(const std::string& sessid)
{
    const int video_port = Configure::instance()->get_int("LISTEN", "video_port", 0);
    return "http://127.0.0.1:" + IntToString(video_port) + "/lumendeck/real_frames?sessid=" + sessid;
}

std::string JpegDataUrl(const std::vector<unsigned char>& jpeg)
{
    const int n = static_cast<int>(jpeg.size());
    // The whole buffer is the encoder's capacity: 2n alone is too small below three bytes.
    std::vector<char> encoded(static_cast<size_t>(n) * 2 + 1024, 0);
    Base64Encode(encoded.data(), static_cast<int>(encoded.size()), jpeg.data(), n);
    return std::string("data:image/jpg;base64,") + encoded.data();
}
