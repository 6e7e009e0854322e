// Which URLs the RTSP source opens.
#pragma once

#include <string>

#include "Utils/UrlScheme.h"

// True when `url` begins with "rtsp://" in any letter case. A URL that merely contains
// "rtsp://" somewhere (for example "file:/etc/passwd?rtsp://x") is refused, so a request can
// never make the source read anything but an RTSP server.
inline bool IsRtspUrl(const std::string& url)
{
    return UrlHasScheme(url, "rtsp");
}
