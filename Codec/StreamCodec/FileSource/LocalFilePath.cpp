/*
 * Judges a path by its text alone, without touching the file system.
 */
#include "LocalFilePath.h"

#include "Utils/UrlScheme.h"

bool IsLocalFilePath(const std::string& url)
{
    // An embedded NUL would cut the path short in C-string calls.
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    return !UrlHasAnyScheme(url) || UrlHasScheme(url, "file");
}
