// Cascade URLs ("cascade://host:port:type:x") and the stream strategies that route a request
// through the child stream process before a source is chosen.
#pragma once

#include <string>

#include "Utils/StreamRecords.h"

// The local cascade URL: host 127.0.0.1, port 0, type PROTOCOL_STREAM_PROCESS, fourth part 0.
extern const char* const STREAM_PROCESS_CASCADE;

// Only cascade fields longer than this are parsed, so the 29-character local URL never is.
enum { kCascadeParseMinLength = 30 };

// 0 when `url` holds "cascade://" followed by three ":"-separated parts (the rest is the
// unread fourth part): host := part 1, port := atoi(part 2), type := atoi(part 3). -1 and the
// outputs untouched otherwise. Null outputs are skipped.
int ParseCascadeUrl(std::string url, std::string* host, int* port, int* type);

// The routing of one opening call: `routed` becomes a copy of `request` whose cascade field
// the strategy may replace by STREAM_PROCESS_CASCADE; returns the effective protocol.
int RouteStreamRequest(int strategy, const StreamOpenParam& request, StreamOpenParam* routed);
