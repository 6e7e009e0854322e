// The file of a download, which the page names. Only a name whose extension is a container
// the packager writes a download into (.mp4, .flv, .mpeg, .h264) is opened; a path that is
// refused creates nothing.
#pragma once

#include <string>

namespace download_file {

// True when the file name ends in .mp4, .flv, .mpeg or .h264 (any case).
bool IsContainerName(const std::string& path);

// Opens the download's file for writing (created, or a regular file emptied): a descriptor,
// or -1 with *why set when the path is refused or cannot be opened.
int Open(const std::string& path, std::string* why);

}  // namespace download_file
