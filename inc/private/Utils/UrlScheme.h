// The scheme a URL or path begins with, as the sources and the file analyzer decide what an
// input may be read as.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include <strings.h>

#include "StreamRecords.h"
#include "TextUtils.h"

// True when `url` begins with `scheme` followed by "://" in any letter case.
inline bool UrlHasScheme(const std::string& url, const char* scheme)
{
    const size_t n = std::strlen(scheme);
    return url.size() > n + 3 && strncasecmp(url.c_str(), scheme, n) == 0 && url.compare(n, 3, "://") == 0;
}

// True when `url` begins with some "name://" (letters, digits, "+", "-", "." before it).
inline bool UrlHasAnyScheme(const std::string& url)
{
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i > 0 && url.compare(i, 3, "://") == 0;
}

// `url` with its scheme in lower case (FFmpeg knows its protocols in lower case only).
inline std::string LowerCaseScheme(const std::string& url)
{
    std::string out = url;
    const size_t end = out.find("://");
    if (end == std::string::npos)
        return out;
    for (size_t i = 0; i < end; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// True when the live source of `protocol` refuses `url` whatever else the request holds:
// RTSP takes rtsp:// URLs only, RTMP rtmp:// only. The sources check the same again; knowing
// it before a session starts lets the page hear it at once. Other protocols do not open a
// URL of their own live and are not decided here.
inline bool LiveSourceRefusesUrl(int protocol, const std::string& url)
{
    switch (protocol)
    {
    case PROTOCOL_RTSP: return !UrlHasScheme(url, "rtsp");
    case PROTOCOL_RTMP: return !UrlHasScheme(url, "rtmp");
    default: return false;
    }
}

// The local path a "file://" URL names, its %XX escapes decoded (a page that builds the URL
// from a path escapes blanks and non-ASCII bytes so): "file:///p" and "file://localhost/p" give
// "/p". Empty when `url` is no file:// URL, names another host, or its path is empty or
// decodes to a NUL byte. Nothing else is taken apart: "?" and "#" belong to the path.
inline std::string FileUrlPath(const std::string& url)
{
    if (!UrlHasScheme(url, "file"))
        return std::string();
    std::string rest = url.substr(7);
    if (strncasecmp(rest.c_str(), "localhost/", 10) == 0)
        rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/')
        return std::string();
    const std::string path = PercentDecode(rest);
    return path.find('\0') == std::string::npos ? path : std::string();
}
