// Files the probe writes (its recordings and dumps) are created or truncated only when what
// stands at the path is a regular file or nothing: a link, folder, device or pipe there is
// refused, never followed, written or waited on.
#pragma once

#include <cstdio>
#include <string>

// A descriptor open for writing on the emptied regular file `path`, or -1 with the reason in
// `error`.
int OpenRegularFileForWriting(const std::string& path, std::string* error);

// The same as a stdio stream ("wb"), or null with the reason in `error`.
FILE* OpenRegularStreamForWriting(const std::string& path, std::string* error);

// Writes all of `data`; false on a failed write (errno tells why).
bool WriteAll(int fd, const void* data, size_t size);
