// The housekeeping of the player sessions: a detached thread that, once a second, applies the
// idle rules to the session map and hands freed memory back once nothing plays.
#pragma once

#include <cstdint>

#include <ace/Task.h>

#include "MemoryTrim.h"

class AVPlayerProxy;
class SessionLimit;

class SessionHousekeeping : public ACE_Task_Base
{
public:
    enum
    {
        kHousekeepingMs = 1000
    };

    SessionHousekeeping(AVPlayerProxy& map, SessionLimit& limit) : map_(map), limit_(limit) {}

    // Task hooks: open starts the thread (detached); svc is its loop.
    int open(void* = nullptr) override;
    int close(u_long = 0) override { return 0; }
    int svc() override;

    // One pass at now_ms (the thread makes one a second).
    void pass(uint64_t now_ms);

private:
    AVPlayerProxy& map_;
    SessionLimit& limit_;
    MemoryTrim trim_;
};
