// Writing a snapshot the page asked for into a file of its choosing. The path comes from
// the page, so only a plain JPEG file is ever written: the name must end in .jpg or .jpeg,
// it may hold no ".." component, and an existing entry of that name must be a regular
// file (not a symbolic link, folder, device or pipe).
#pragma once

#include <string>
#include <vector>

namespace snapshot_file {

// True when a component of `path` (split at "/" and "\\") is "..".
bool HasDotDotComponent(const std::string& path);

// True when `path` may be written; otherwise false and a short reason for the log.
bool PathAllowed(const std::string& path, std::string* reason);

// Writes `jpeg` to `path` (created or truncated); 0, or -1 with a log line when the path
// is refused or the file cannot be written. An empty path writes nothing and answers -1
// without a log line.
int Write(const std::string& path, const std::vector<unsigned char>& jpeg);

}  // namespace snapshot_file
