// The file of a download, which the page names. Only a name whose extension is a container
// the packager writes a download into (.mp4, .flv, .mpeg, .h264) is opened, and only where
// the path policy (Utils/PathPolicy.h) lets it lie: below the download root, no "..", no link
// on the way, only a regular file replaced. A path that is refused creates nothing. One file
// takes one download at a time: while a download writes a file, another that names the same
// file (by any path: it is told by device and inode) is refused and the file left as it is.
#pragma once

#include <string>

namespace download_file {

// True when the file name ends in .mp4, .flv, .mpeg or .h264 (any case).
bool IsContainerName(const std::string& path);

// Opens the download's file below the download root ([FILES] download_root) for writing
// (created, or a regular file emptied) and holds it for this download until Close: a
// descriptor, or -1 with *why set when the path is refused, cannot be opened or another
// download is writing that file.
int Open(const std::string& path, std::string* why);
// The same below another root (tests).
int OpenBelow(const std::string& root, const std::string& path, std::string* why);

// Closes a descriptor, and when Open gave it, lets the next download have its file; the
// result of close().
int Close(int fd);

}  // namespace download_file
