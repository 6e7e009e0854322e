// Which requests the file source plays: local files only.
#pragma once

#include <string>

// True for a non-empty path without a URL scheme, or a "file://" URL; every other scheme
// (rtsp://, http://, ...) is refused.
bool IsLocalFilePath(const std::string& url);
