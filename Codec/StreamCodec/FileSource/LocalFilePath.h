// Which requests the file source plays: local files only.
#pragma once

#include <string>

// True for a non-empty path without a URL scheme, or a "file://" URL that names a local path
// (percent escapes decoded, see FileUrlPath); every other scheme (rtsp://, http://, ...) and a
// file:// URL of another host are refused.
bool IsLocalFilePath(const std::string& url);
