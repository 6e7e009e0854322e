/*
 * Rejects empty or NUL-bearing text first, then judges the request by its URL scheme.
 */
#include "LocalFilePath.h"

#include "Utils/UrlScheme.h"

bool IsLocalFilePath(const std::string& url)
{
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    if (UrlHasScheme(url, "file"))
        return !FileUrlPath(url).empty();
    return !UrlHasAnyScheme(url);
}
