// One child stream process started ahead of need, so that the next opening call does not wait
// for a child to load its libraries and open its Ice adapter (about a quarter of a second).
// At most one is kept. It is handed out only while younger than kMaxAgeMs, so its source still
// has its whole time; an older one is ended and collected like any other child, and one that
// is never asked for ends itself by the child's own silence rule and is collected by the reaper.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "StreamProcessStart.h"

class StreamPort;

class SpareStreamProcess
{
public:
    enum { kMaxAgeMs = 5000 };

    static SpareStreamProcess* instance();

    // True, with the spare in *out (no longer kept), when a fresh spare of `program` runs.
    bool take(const std::string& program, StreamProcess* out);
    // Starts a spare of `program` unless one is kept already.
    void refill(const std::string& program, StreamPort& ports);
    // Whether a spare is kept (for tests).
    bool held();

    // "[STREAM_PROCESS] spare_child" of the plug-in's config/configure.ini (read at each call,
    // 0 when absent): 1 keeps a spare.
    static bool Enabled();

private:
    std::mutex mutex_;
    bool held_ = false;
    StreamProcess process_;
    std::string program_;
    uint64_t started_ms_ = 0;
};
