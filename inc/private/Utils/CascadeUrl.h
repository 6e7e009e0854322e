// Cascade URLs ("cascade://host:port:type:x"): the text in a stream request's cascade field
// that names the video service, or the child stream process, that serves the stream.
#pragma once

#include <string>

// 0 when `url` holds "cascade://" followed by three ":"-separated parts (the rest is the
// unread fourth part): host := part 1, port := atoi(part 2), type := atoi(part 3). -1 and the
// outputs untouched otherwise. Null outputs are skipped.
int ParseCascadeUrl(std::string url, std::string* host, int* port, int* type);
