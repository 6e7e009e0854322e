// Writing a snapshot the page asked for into a file of its choosing. The path comes from
// the page, so only a plain JPEG file below the snapshot root is ever written: the name must
// end in .jpg or .jpeg, and the path policy (Utils/PathPolicy.h) decides where it may lie.
#pragma once

#include <string>
#include <vector>

namespace snapshot_file {

// True when the name of `path` may be a snapshot; otherwise false and a short reason.
bool NameAllowed(const std::string& path, std::string* reason);

// Writes `jpeg` to `path` below the snapshot root ([FILES] snapshot_root); 0, or -1 with a
// log line when the path is refused or the file cannot be written. An empty path writes
// nothing and answers -1 without a log line.
int Write(const std::string& path, const std::vector<unsigned char>& jpeg);
// The same below another root (tests).
int WriteBelow(const std::string& root, const std::string& path, const std::vector<unsigned char>& jpeg);

}  // namespace snapshot_file
