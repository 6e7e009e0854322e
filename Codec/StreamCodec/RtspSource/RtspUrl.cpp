#include "RtspUrl.h"

#include <strings.h>

bool IsRtspUrl(const std::string& url)
{
    static const char kScheme[] = "rtsp://";
    const size_t n = sizeof(kScheme) - 1;
    return url.size() > n && strncasecmp(url.c_str(), kScheme, n) == 0;
}
