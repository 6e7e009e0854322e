// Fuzz target: arbitrary text as a file request's `url`. A file:// URL's path is absolute,
// holds no NUL and never grows in decoding; FileSource takes a URL only when it names a local
// file, and never one with another scheme.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LocalFilePath.h"
#include "Utils/UrlScheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string path = FileUrlPath(url);
    const bool file_url = UrlHasScheme(url, "file");
    if (!path.empty() &&
        (!file_url || path[0] != '/' || path.find('\0') != std::string::npos || path.size() > url.size()))
        abort();
    const bool local = IsLocalFilePath(url);
    if (file_url && local != !path.empty())
        abort();  // a file:// URL is taken exactly when it names a path
    if (local && !file_url && (UrlHasAnyScheme(url) || url.find('\0') != std::string::npos))
        abort();  // no other scheme, no NUL
    return 0;
}
