// The stream strategies' routing, done before the source of an opening call is chosen: a
// request may be sent through the child stream process (RemoteSessionSource, protocol 20006,
// with the local cascade URL) instead of its own protocol's source.
#pragma once

#include "Utils/StreamRecords.h"

// The local cascade URL: host 127.0.0.1, port 0, type PROTOCOL_STREAM_PROCESS, fourth part 0.
extern const char* const STREAM_PROCESS_CASCADE;

// Only cascade fields longer than this are parsed, so the 29-character local URL never is.
enum { kCascadeParseMinLength = 30 };

// `routed` becomes a copy of `request` whose cascade field the strategy may replace by
// STREAM_PROCESS_CASCADE; returns the effective protocol, which chooses the source.
int RouteStreamRequest(int strategy, const StreamOpenParam& request, StreamOpenParam* routed);
