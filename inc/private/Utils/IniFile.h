// Our own private-profile (ini) reader and writer.
//   - section and key names match case-insensitively; the first match wins;
//   - comments (";" or "#") and unrelated lines are kept byte for byte on write;
//   - a write replaces the key's line in place (or appends to the section, or appends the
//     section), through a temporary file and rename so a crash cannot truncate the file;
//     the file keeps its mode and owner, and a symbolic link is written through (it stays a
//     link to the updated file).
#pragma once

#include <string>

namespace ini {

// Value of [section] key in `file`, or `fallback` when the file, section or key is missing.
std::string ReadString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& fallback = std::string());

// Writes [section] key=value; creates the file and the section when missing (not the folder).
// Returns true on success.
bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value);

}  // namespace ini
