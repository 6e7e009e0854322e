// The names of the clients that announced themselves with addStreamCallback, each kept for
// 200 s after its registration. A sweeper removes at most one expired name a second, the
// first in key order.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <ace/Task.h>

class ClientSession : public ACE_Task_Base
{
public:
    enum { kLifetimeSeconds = 200, kSweepIntervalMs = 1000 };

    // The process-wide registry; its sweeper starts with it.
    static ClientSession* instance();

    // 0 when `name` was registered now; -1 when it already is (its time is not renewed).
    int add(std::string name, std::string text);

    // One sweep at `now_seconds` (monotonic): removes the first expired entry in key order;
    // true when one was removed.
    bool sweep(int64_t now_seconds);

    size_t size();
    bool contains(const std::string& name);

    int svc() override;

    // Seconds of the monotonic clock.
    static int64_t NowSeconds();

    ClientSession() = default;

private:
    struct Entry
    {
        std::string text;
        int64_t registered;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};
